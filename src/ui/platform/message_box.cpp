#include "message_box.h"

#include <QKeyEvent>
#include <QMessageBox>

namespace {
MessageBoxHandler* g_handler = nullptr;

QString displayText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A Yes/No question is answered by a button, never by Escape (which QMessageBox would take for No).
class EscapeIgnorer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

int run(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Roamling"), displayText(text), buttons, parent);
    box.setDefaultButton(def);
    box.setObjectName(QStringLiteral("RoamlingMessageBox"));
    EscapeIgnorer escape;
    if (buttons.testFlag(QMessageBox::No))
        box.installEventFilter(&escape);
    return box.exec();
}
} // namespace

void MessageBox::inform(QWidget* parent, const QString& text) {
    if (g_handler) {
        g_handler->inform(parent, text);
        return;
    }
    run(parent, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBox::confirm(QWidget* parent, const QString& text) {
    if (g_handler)
        return g_handler->confirm(parent, text);
    return run(parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void MessageBox::setHandler(MessageBoxHandler* handler) {
    g_handler = handler;
}
