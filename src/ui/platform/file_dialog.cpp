#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace {
FileDialogHandler* g_handler = nullptr;
} // namespace

QString FileDialog::openFileName(QWidget* parent, const QString& caption, const QString& filter) {
    if (g_handler)
        return g_handler->openFileName(parent, caption, filter);
    return QFileDialog::getOpenFileName(parent, caption, QDir::homePath(), filter);
}

QString FileDialog::saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter) {
    if (g_handler)
        return g_handler->saveFileName(parent, caption, suggested, filter);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void FileDialog::setHandler(FileDialogHandler* handler) {
    g_handler = handler;
}
