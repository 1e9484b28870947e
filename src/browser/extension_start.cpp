/*
 * Builds the command that runs the browser in either link mode and puts the link together from it.
 * The mode decides both the socket the server listens on and, for the separate window, the
 * environment and profile the browser gets. StartExtensionLink listens first, then hands the link
 * a launcher that calls BrowserCommandFor anew for each start.
 */
#include "extension_start.h"

#include "browser_log.h"
#include "detached_launch.h"
#include "extension_link.h"
#include "extension_server.h"
#include "firefox_profile.h"
#include "host/link_paths.h"
#include "own_window_profile.h"

#include <unistd.h>

// Blanks around the word and its case are ignored: " Extension " gives UserBrowser, while an empty
// setting gives OwnWindow.
LinkMode LinkModeOf(const QString& setting) {
    return setting.trimmed().compare(QLatin1String("extension"), Qt::CaseInsensitive) == 0 ? LinkMode::UserBrowser
                                                                                           : LinkMode::OwnWindow;
}

// The server's listening path and the variable handed to the separate window both come from here,
// so the two ends cannot drift apart.
QString LinkSocketOf(LinkMode mode) {
    return QString::fromStdString(mode == LinkMode::UserBrowser ? UserBrowserSocket() : OwnBrowserSocket());
}

// Not a plain query: for the separate window it prepares the profile on disk and may move a
// Firefox lock aside, so call it right before a launch. For the user's browser it touches no
// profile and adds no profile arguments.
BrowserCommand BrowserCommandFor(const BrowserExecutable& browser, LinkMode mode, const ExtensionFiles& files) {
    BrowserCommand command;
    command.environment = QProcessEnvironment::systemEnvironment();
    // A socket named for the agent's own window must never lead the user's browser's host there.
    command.environment.remove(QLatin1String(LinkSocketVariable));
    const bool chromium = browser.kind == BrowserKind::Chromium;
    if (mode == LinkMode::OwnWindow) {
        const QString profile = BrowserProfileDir(browser.kind);
        // The browser's host inherits this and reaches the own window's socket, no other.
        command.environment.insert(QLatin1String(LinkSocketVariable), LinkSocketOf(mode));
        if (chromium) {
            PrepareChromiumProfile(profile, files);
            command.args = {QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
                            QStringLiteral("--no-default-browser-check"), QStringLiteral("--restore-last-session")};
            if (!files.chromiumDir.isEmpty())
                command.args << QStringLiteral("--load-extension=") + files.chromiumDir;
        } else {
            PrepareFirefoxProfile(profile, files);
            // Must run before the owner is looked up below. If the lock names process 4321 and
            // that number now belongs to some other program, the owner would read as 4321 and
            // --new-instance would be left out; with the lock moved away it reads 0.
            if (MoveStaleFirefoxLock(profile))
                qCInfo(lcBrowser) << "own Firefox window: a stale lock on its profile moved aside";
            // A Firefox that holds the profile takes the URLs over; a new one must not hand them to the user's.
            if (FirefoxProfileOwner(profile) == 0)
                command.args << QStringLiteral("--new-instance");
            command.args << QStringLiteral("-profile") << profile;
        }
    }
    // Applies in both modes, since it depends on the user the agent runs as and not on the
    // profile.
    if (chromium && geteuid() == 0)
        command.args << QStringLiteral("--no-sandbox"); // Chromium refuses to run as root with its sandbox
    command.args << ExtraBrowserFlags();
    return command;
}

BrowserLauncher BrowserLauncherFor(const BrowserExecutable& browser, LinkMode mode, const ExtensionFiles& files) {
    BrowserLauncher launcher;
    // The captures are copies, so the launcher may outlive the caller's arguments. Building the
    // command at each start means the Firefox lock is judged as it stands then, not as it stood
    // when the link was made. A failed launch is reported as process id 0.
    launcher.launch = [browser, mode, files](const QStringList& urls) -> qint64 {
        const BrowserCommand command = BrowserCommandFor(browser, mode, files);
        qint64 pid = 0;
        return LaunchDetached(browser.path, command.args + urls, command.environment, &pid) ? pid : 0;
    };
    launcher.running = [](qint64 pid) { return IsProcessRunning(pid); };
    return launcher;
}

std::unique_ptr<BrowserTransport> StartExtensionLink(const BrowserExecutable& browser, LinkMode mode,
                                                     const ExtensionFiles& files, QObject* parent) {
    if (mode == LinkMode::OwnWindow && !files.complete())
        qCWarning(lcBrowser) << "own browser window: the extension or its host is missing; pages open, none is seen";
    auto server = std::make_unique<ExtensionServer>();
    // The result is not checked, because the link accepts a server that does not listen and then
    // opens pages by starting the browser. Listening comes before link->start(), so a host that is
    // already running can connect during the startup wait.
    server->listen(LinkSocketOf(mode));
    ExtensionLink::Options options;
    options.failingMessage =
        mode == LinkMode::UserBrowser
            ? QStringLiteral("The browser ended at once, three times, without reaching Roamling. If it is running, the "
                             "Roamling extension may be missing or turned off in it (roamling --browser-extension "
                             "install); otherwise check the browser's folder in the configuration.")
            : QStringLiteral("The browser Roamling starts for its own window ended at once, three times. Please check "
                             "the browser's folder in the configuration.");
    auto link = std::make_unique<ExtensionLink>(std::move(server), BrowserLauncherFor(browser, mode, files),
                                                std::move(options), parent);
    link->start();
    return link;
}
