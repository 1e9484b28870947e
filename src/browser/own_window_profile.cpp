#include "own_window_profile.h"

#include "browser_log.h"
#include "firefox_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

bool writeIfChanged(const QString& path, const QByteArray& content) {
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return true;
    QString error;
    if (WriteExtensionFile(path, content, &error))
        return true;
    qCWarning(lcBrowser) << "own browser window:" << error;
    return false;
}

QString hostManifestName() {
    return QLatin1String(ExtensionHostName) + QStringLiteral(".json");
}

} // namespace

qint64 ChromiumProfileOwner(const QString& profile) {
    // SingletonLock -> "<host>-<pid>"
    const QString target = QFileInfo(profile + QStringLiteral("/SingletonLock")).symLinkTarget();
    const QString text = target.isEmpty() ? QString() : QFileInfo(target).fileName();
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = dash < 0 ? 0 : text.mid(dash + 1).toLongLong(&ok);
    return ok && IsProcessRunning(pid) ? pid : 0;
}

bool MarkChromiumExitClean(const QString& profile) {
    const QString path = profile + QStringLiteral("/Default/Preferences");
    if (!QFileInfo(profile + QStringLiteral("/Default")).isDir())
        return true; // a new profile: nothing to restore
    // A browser killed before it first wrote its Preferences (about 12 s into a new profile's first run) left none:
    // a file holding only the clean exit makes the next start restore that run's tabs too (measured).
    QFile file(path);
    QJsonObject root;
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        file.close();
        if (!doc.isObject())
            return false;
        root = doc.object();
    }
    QJsonObject state = root.value(QLatin1String("profile")).toObject();
    if (state.value(QLatin1String("exit_type")).toString() == QLatin1String("Normal") &&
        state.value(QLatin1String("exited_cleanly")).toBool(true))
        return true;
    state.insert(QStringLiteral("exit_type"), QStringLiteral("Normal"));
    state.insert(QStringLiteral("exited_cleanly"), true);
    root.insert(QStringLiteral("profile"), state);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return out.commit();
}

bool PrepareChromiumProfile(const QString& profile, const ExtensionFiles& files) {
    if (ChromiumProfileOwner(profile) != 0)
        return true; // the running browser takes the URLs over; its files are its own now
    bool ok = MarkChromiumExitClean(profile);
    if (files.complete()) {
        ok = writeIfChanged(profile + QStringLiteral("/NativeMessagingHosts/") + hostManifestName(),
                            ChromiumHostManifest(files.host, files.chromiumId)) &&
             ok;
    }
    return ok;
}

bool FirefoxExtensionInSystemScope() {
    const QString name = QLatin1String(FirefoxExtensionId);
    for (const char* base : {"/usr/share/mozilla/extensions/", "/usr/lib/mozilla/extensions/"}) {
        const QString dir = QLatin1String(base) + QLatin1String(FirefoxAppId) + QLatin1Char('/');
        if (QFileInfo::exists(dir + name + QStringLiteral(".xpi")) || QFileInfo(dir + name).isDir())
            return true;
    }
    return false;
}

bool PrepareFirefoxProfile(const QString& profile, const ExtensionFiles& files) {
    // Restore the last tabs at every start, after a kill too.
    QList<std::pair<QByteArray, QByteArray>> prefs = {{"browser.startup.page", "3"},
                                                      {"browser.sessionstore.resume_from_crash", "true"},
                                                      {"browser.sessionstore.max_resumed_crashes", "-1"}};
    bool ok = true;
    if (!files.host.isEmpty() &&
        !QFileInfo::exists(QStringLiteral("/usr/lib/mozilla/native-messaging-hosts/") + hostManifestName())) {
        ok = writeIfChanged(QDir::homePath() + QStringLiteral("/.mozilla/native-messaging-hosts/") + hostManifestName(),
                            FirefoxHostManifest(files.host));
    }
    if (!FirefoxExtensionInSystemScope() && !files.firefoxXpi.isEmpty()) {
        // Only this profile takes an unsigned extension, and enables it without asking: the agent put it there.
        QFile xpi(files.firefoxXpi);
        ok = xpi.open(QIODevice::ReadOnly) &&
             writeIfChanged(profile + QStringLiteral("/extensions/") + QLatin1String(FirefoxExtensionId) +
                                QStringLiteral(".xpi"),
                            xpi.readAll()) &&
             ok;
        prefs += {{"xpinstall.signatures.required", "false"}, {"extensions.autoDisableScopes", "0"}};
    }
    return WriteFirefoxUserPrefs(profile, prefs) && ok;
}
