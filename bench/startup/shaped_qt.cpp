// The floor for the agent's start-up, in the agent's shape: one window with a toolbar of six picture-less buttons
// over a tab widget of three tabs, each with a list, built by the same compiler with the same flags and nothing
// else to do.
#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool);
    window.setWindowTitle(QStringLiteral("Shaped"));
    auto* layout = new QVBoxLayout(&window);
    auto* toolbar = new QToolBar(&window);
    for (const char* text : {"Fav", "New", "News", "Search", "Mail", "Home"}) {
        auto* button = new QToolButton(toolbar);
        button->setText(QString::fromLatin1(text));
        toolbar->addWidget(button);
    }
    layout->addWidget(toolbar);
    auto* tabs = new QTabWidget(&window);
    for (const char* caption : {"Work", "Home", "Session"}) {
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("First"), QStringLiteral("Second")});
        tabs->addTab(list, QString::fromLatin1(caption));
    }
    layout->addWidget(tabs);
    window.resize(368, 120);
    window.show();
    return QApplication::exec();
}
