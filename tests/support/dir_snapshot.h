#pragma once
// Every file under a folder with its bytes: what a start or an end must leave as it found it.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <filesystem>
#include <string>

// The one-agent lock beside the settings file (".agent") is not a setting: any start that gets that far takes it.
inline QMap<QString, QByteArray> SnapshotOf(const std::string& dir) {
    QMap<QString, QByteArray> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".agent")
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        if (entry.is_regular_file() && file.open(QIODevice::ReadOnly))
            files.insert(file.fileName(), file.readAll());
    }
    return files;
}
