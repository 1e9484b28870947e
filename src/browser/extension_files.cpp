#include "extension_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QString existing(const QString& path) {
    return QFileInfo::exists(path) ? QFileInfo(path).absoluteFilePath() : QString();
}

QJsonObject readManifest(const QString& dir) {
    QFile file(dir + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.read(1 << 20)).object();
}

} // namespace

ExtensionFiles FindExtensionFiles(const QString& programDir) {
    ExtensionFiles files;
    const QDir dir(programDir);
    const QString xpiName = QString::fromLatin1(FirefoxExtensionId) + QStringLiteral(".xpi");
    if (QFileInfo::exists(dir.filePath(QStringLiteral("roamling-browser-host")))) {
        files.host = existing(dir.filePath(QStringLiteral("roamling-browser-host")));
        files.chromiumDir = existing(dir.filePath(QStringLiteral("browser-extension/chromium")));
        files.crx = existing(dir.filePath(QStringLiteral("browser-extension/roamling.crx")));
        files.firefoxXpi = existing(dir.filePath(QStringLiteral("browser-extension/") + xpiName));
    } else {
        const QString prefix = QDir::cleanPath(dir.filePath(QStringLiteral("..")));
        files.installed = true;
        files.host = existing(prefix + QStringLiteral("/lib/roamling/roamling-browser-host"));
        files.chromiumDir = existing(prefix + QStringLiteral("/share/roamling/browser-extension/chromium"));
        files.crx = existing(prefix + QStringLiteral("/share/roamling/roamling.crx"));
        files.firefoxXpi = existing(prefix + QStringLiteral("/share/roamling/browser-extension/") + xpiName);
    }
    if (!files.chromiumDir.isEmpty()) {
        const QJsonObject manifest = readManifest(files.chromiumDir);
        files.chromiumId = ChromiumIdForKey(manifest.value(QStringLiteral("key")).toString());
        files.version = manifest.value(QStringLiteral("version")).toString();
    }
    return files;
}

QString ChromiumIdForKey(const QString& key) {
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    const QByteArray hex = QCryptographicHash::hash(decoded.decoded, QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    for (const char digit : hex)
        id += QLatin1Char(static_cast<char>('a' + QByteArray(1, digit).toInt(nullptr, 16)));
    return id;
}

namespace {

QJsonObject hostManifestBase(const QString& hostPath) {
    return {{QStringLiteral("name"), QString::fromLatin1(ExtensionHostName)},
            {QStringLiteral("description"), QStringLiteral("Roamling's link to this browser")},
            {QStringLiteral("path"), hostPath},
            {QStringLiteral("type"), QStringLiteral("stdio")}};
}

} // namespace

QByteArray ChromiumHostManifest(const QString& hostPath, const QString& chromiumId) {
    QJsonObject manifest = hostManifestBase(hostPath);
    manifest.insert(QStringLiteral("allowed_origins"),
                    QJsonArray{QStringLiteral("chrome-extension://") + chromiumId + QLatin1Char('/')});
    return QJsonDocument(manifest).toJson();
}

QByteArray FirefoxHostManifest(const QString& hostPath) {
    QJsonObject manifest = hostManifestBase(hostPath);
    manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QString::fromLatin1(FirefoxExtensionId)});
    return QJsonDocument(manifest).toJson();
}

bool WriteExtensionFile(const QString& path, const QByteArray& content, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = path + QStringLiteral(": its folder cannot be created");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
