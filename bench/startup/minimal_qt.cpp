// The floor for start-up: a Qt Widgets program with a small window of a few children and nothing else to do.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A label"), &window));
    for (const char* text : {"One", "Two", "Three"})
        layout->addWidget(new QPushButton(QString::fromLatin1(text), &window));
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("First"), QStringLiteral("Second")});
    layout->addWidget(list);
    window.resize(370, 120);
    window.show();
    return QApplication::exec();
}
