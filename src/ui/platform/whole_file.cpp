#include "ui/platform/whole_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

WholeFileWrite WriteWholeFile(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return {WholeFileWrite::Failure::Folder, {}};
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return {};
    return {WholeFileWrite::Failure::File, file.errorString()};
}
