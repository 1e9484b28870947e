#pragma once
// Starting the browser for the extension link, in the mode the "BrowserLink" setting names: the user's own browser,
// started plainly, or the agent's separate window on a profile of its own with the extension loaded.

#include "browser_launches.h"
#include "browser_start.h"
#include "extension_files.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

enum class LinkMode { UserBrowser, OwnWindow };

// "extension" is the user's own browser; anything else (empty, "window", the retired "port") the separate window.
LinkMode LinkModeOf(const QString& setting);

// The socket a mode's browser connects to.
QString LinkSocketOf(LinkMode mode);

struct BrowserCommand {
    QStringList args; // before the URLs
    QProcessEnvironment environment;
};

// How browser is run in mode (its profile made ready first for the separate window); the URLs go after args.
BrowserCommand BrowserCommandFor(const BrowserExecutable& browser, LinkMode mode, const ExtensionFiles& files);

// Runs the command for each start, the profile made ready again first.
BrowserLauncher BrowserLauncherFor(const BrowserExecutable& browser, LinkMode mode, const ExtensionFiles& files);

// Listens on the mode's socket and waits briefly for a browser that runs already; starts the browser when none
// comes. browser is a Chromium or a Firefox.
std::unique_ptr<BrowserTransport> StartExtensionLink(const BrowserExecutable& browser, LinkMode mode,
                                                     const ExtensionFiles& files, QObject* parent = nullptr);
