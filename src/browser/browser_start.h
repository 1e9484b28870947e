#pragma once
// Finding and starting the browser named by the "Netscape" directory, and choosing the transport for it.

#include "browser_transport.h"

#include <QString>
#include <QStringList>
#include <memory>

enum class BrowserKind { Chromium, Firefox, Other };

struct BrowserExecutable {
    QString path; // empty when none was found
    BrowserKind kind = BrowserKind::Other;
};

// The executable names looked for in a browser directory, in that order.
const QStringList& BrowserNames();

// The first existing browser in dir (or dir itself when it names an executable file).
BrowserExecutable FindBrowser(const QString& dir);

// Extra flags from $ROAMLING_BROWSER_FLAGS, split on blanks.
QStringList ExtraBrowserFlags();

// The private profile directory for a browser kind, created with mode 0700.
QString BrowserProfileDir(BrowserKind kind);

// Starts the browser in dir and returns the transport that drives it, starting it again whenever a page request
// finds it gone; nullptr when dir holds no browser. linkMode is the optional "ZOP" "BrowserLink" value ("port"
// selects the loopback-port channel for Chromium).
std::unique_ptr<BrowserTransport> StartBrowser(const QString& dir, const QString& linkMode, QObject* parent = nullptr);

// One start of a Chromium-family browser at executable, with the link over the pipe (or the port for linkMode
// "port"); nullptr when it could not be started.
std::unique_ptr<BrowserTransport> StartChromium(const QString& executable, const QString& linkMode,
                                                QObject* parent = nullptr);
