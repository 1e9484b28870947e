#include "message_box.h"

#include <QMessageBox>

namespace {
MessageBoxHandler* g_handler = nullptr;

QString displayText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

int run(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Roamling"), displayText(text), buttons, parent);
    box.setDefaultButton(def);
    box.setObjectName(QStringLiteral("RoamlingMessageBox"));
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
