#include "browser_start.h"

#include "cdp_pipe_channel.h"
#include "cdp_port_channel.h"
#include "chromium_link.h"
#include "extension_start.h"
#include "firefox_start.h"
#include "launch_only_transport.h"
#include "relaunching_transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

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
    for (const QString& family : chromiumFamily) {
        if (name == family || name.startsWith(family + QLatin1Char('-')) || name.startsWith(family + QLatin1Char('.')))
            return BrowserKind::Chromium;
    }
    return BrowserKind::Other;
}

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
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return qEnvironmentVariable("ROAMLING_BROWSER_FLAGS").split(blanks, Qt::SkipEmptyParts);
}

QString BrowserProfileDir(BrowserKind kind) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    QString dir = base + QStringLiteral("/browser-profile");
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

std::unique_ptr<BrowserTransport> StartChromium(const QString& executable, const QString& linkMode, QObject* parent) {
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    if (profile.isEmpty())
        return nullptr;
    QStringList args = {QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
                        QStringLiteral("--no-default-browser-check"), QStringLiteral("--restore-last-session")};
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox"); // Chromium refuses to run as root with its sandbox
    args << ExtraBrowserFlags();
    std::unique_ptr<CdpChannel> channel;
    if (linkMode.trimmed().compare(QLatin1String("port"), Qt::CaseInsensitive) == 0)
        channel = CdpPortChannel::start(executable, args << QStringLiteral("--remote-debugging-port=0"), profile);
    else
        channel = CdpPipeChannel::start(executable, args << QStringLiteral("--remote-debugging-pipe"));
    if (!channel)
        return nullptr;
    return std::make_unique<ChromiumLink>(std::move(channel), parent);
}

std::unique_ptr<BrowserTransport> StartBrowser(const QString& dir, const QString& linkMode, QObject* parent) {
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.path.isEmpty())
        return nullptr;
    if (browser.kind == BrowserKind::Other)
        return StartProtocolBrowser(dir, linkMode, parent); // launch-only: no protocol there
    return StartExtensionLink(browser, LinkModeOf(linkMode), FindExtensionFiles(QCoreApplication::applicationDirPath()),
                              parent);
}

std::unique_ptr<BrowserTransport> StartProtocolBrowser(const QString& dir, const QString& linkMode, QObject* parent) {
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.path.isEmpty())
        return nullptr;
    // Every kind of link comes back the same way: by running its start-up again.
    auto starter = [browser, linkMode](QObject* owner, const RelaunchingTransport::Started& done) {
        switch (browser.kind) {
        case BrowserKind::Firefox:
            done(StartFirefoxBidi(browser.path, owner));
            return;
        case BrowserKind::Other:
            done(LaunchOnlyTransport::start(browser.path, ExtraBrowserFlags(), owner));
            return;
        case BrowserKind::Chromium:
            done(StartChromium(browser.path, linkMode, owner));
            return;
        }
    };
    auto transport = std::make_unique<RelaunchingTransport>(starter, parent);
    transport->start();
    return transport;
}
