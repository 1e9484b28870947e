#pragma once
// Answers the file dialogs from a script and records what they were asked.

#include "ui/platform/file_dialog.h"

#include <QStringList>

class FileAnswers : public FileDialogHandler {
public:
    FileAnswers() { FileDialog::setHandler(this); }
    ~FileAnswers() override { FileDialog::setHandler(nullptr); }
    FileAnswers(const FileAnswers&) = delete;
    FileAnswers& operator=(const FileAnswers&) = delete;

    QString openFileName(QWidget*, const QString& caption, const QString&) override {
        asked << caption;
        return answer;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& suggested, const QString&) override {
        asked << caption;
        this->suggested = suggested;
        return answer;
    }

    QString answer; // "" stands for Cancel
    QStringList asked;
    QString suggested;
};
