#pragma once
// The one place file dialogs are shown: the desktop's own. Tests install a handler that answers from a script.

#include <QString>

class QWidget;

class FileDialogHandler {
public:
    virtual ~FileDialogHandler() = default;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter) = 0;
};

namespace FileDialog {
// The chosen file, "" when the user cancelled.
QString openFileName(QWidget* parent, const QString& caption, const QString& filter);
// suggested: the file offered first (a full path). The chosen file, "" when the user cancelled.
QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
// Replaces the dialogs (nullptr restores them). The handler is not owned.
void setHandler(FileDialogHandler* handler);
} // namespace FileDialog
