#pragma once
// The one place message boxes are shown. Texts are passed exactly as built (CR included); a CR becomes a line break
// only on screen. Tests install a handler that records texts and answers from a script, so nothing blocks.

#include <QString>

class QWidget;

class MessageBoxHandler {
public:
    virtual ~MessageBoxHandler() = default;
    virtual void inform(QWidget* parent, const QString& text) = 0;
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
};

namespace MessageBox {
// One OK button, no icon, title "Roamling".
void inform(QWidget* parent, const QString& text);
// Yes / No, Yes the default, no icon, title "Roamling". True for Yes.
bool confirm(QWidget* parent, const QString& text);
// Replaces the on-screen boxes (nullptr restores them). The handler is not owned.
void setHandler(MessageBoxHandler* handler);
} // namespace MessageBox
