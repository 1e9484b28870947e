#pragma once
// A file written whole or not at all: its folder made first, the bytes written beside it and renamed over it
// (QSaveFile), so a reader never sees half of it and a failed write leaves the file as it was.

#include <QByteArray>
#include <QString>

struct WholeFileWrite {
    enum class Failure { None, Folder, File };
    Failure failure = Failure::None;
    QString error; // the file's own words, when Failure::File
    explicit operator bool() const { return failure == Failure::None; }
};

WholeFileWrite WriteWholeFile(const QString& path, const QByteArray& content);
