/*
 * Turns the configured directory into a link to a browser. StartBrowser resolves it with
 * FindBrowser, which walks a fixed name list and classifies the hit by file name alone. That kind
 * picks the transport: Chromium and Firefox get the extension link, anything else is merely
 * launched with the extra flags. The profile helper uses the same kind to choose its directory.
 * Failure travels as an empty path or string, and StartBrowser turns an empty browser path into
 * nullptr.
 */
#include "browser_start.h"

#include "extension_start.h"
#include "launch_only_transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// In the order they are looked for.
const QStringList kBrowserNames = {"chromium",       "chromium-browser", "google-chrome", "google-chrome-stable",
                                   "microsoft-edge", "brave-browser",    "firefox",       "firefox-esr",
                                   "NETSCAPE.EXE",   "chrome.exe",       "msedge.exe",    "firefox.exe"};

BrowserKind kindOf(const QString& path) {
    const QString name = QFileInfo(path).fileName().toLower();
    if (name.startsWith(QLatin1String("firefox")))
        return BrowserKind::Firefox;
    static const QStringList chromiumFamily = {"chromium", "chrome", "google-chrome", "microsoft-edge",
                                               "msedge",   "brave",  "brave-browser"};
    // A family matches whole or before a dash or dot: google-chrome-stable and chrome.exe are
    // Chromium, while a name that merely starts with the same letters, such as chromedriver, is
    // not. NETSCAPE.EXE matches nothing and becomes Other.
    for (const QString& family : chromiumFamily) {
        if (name == family || name.startsWith(family + QLatin1Char('-')) || name.startsWith(family + QLatin1Char('.')))
            return BrowserKind::Chromium;
    }
    return BrowserKind::Other;
}

// Directories usually carry the execute bit too, so isFile() has to hold as well.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

const QStringList& BrowserNames() {
    return kBrowserNames;
}

BrowserExecutable FindBrowser(const QString& dir) {
    if (dir.trimmed().isEmpty())
        return {};
    // A path to an executable file is taken under any name, so the name list does not limit it.
    if (isExecutableFile(dir))
        return {QFileInfo(dir).absoluteFilePath(), kindOf(dir)};
    if (!QFileInfo(dir).isDir())
        return {};
    const QDir folder(dir);
    for (const QString& name : kBrowserNames) {
        const QString path = folder.absoluteFilePath(name);
        if (isExecutableFile(path))
            return {path, kindOf(path)};
    }
    return {};
}

QStringList ExtraBrowserFlags() {
    // Split on runs of blanks without a regular expression: every start comes here, and the first one would load
    // and compile PCRE (0.4 MB).
    return qEnvironmentVariable("ROAMLING_BROWSER_FLAGS").simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString BrowserProfileDir(BrowserKind kind) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    QString dir = base + QStringLiteral("/browser-profile");
    // Chromium keeps the plain name; the suffixes stop different kinds from sharing one profile.
    if (kind == BrowserKind::Firefox)
        dir += QStringLiteral("-firefox");
    else if (kind == BrowserKind::Other)
        dir += QStringLiteral("-other");
    if (!QDir().mkpath(dir))
        return {};
    // The profile holds the user's logins and cookies.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

std::unique_ptr<BrowserTransport> StartBrowser(const QString& dir, const QString& linkMode, QObject* parent) {
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.path.isEmpty())
        return nullptr;
    if (browser.kind == BrowserKind::Other)
        return LaunchOnlyTransport::start(browser.path, ExtraBrowserFlags(), parent); // nothing to talk to there
    return StartExtensionLink(browser, LinkModeOf(linkMode), FindExtensionFiles(QCoreApplication::applicationDirPath()),
                              parent);
}
