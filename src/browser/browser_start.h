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

// The link to the browser in dir; nullptr when dir holds no browser. Chromium and Firefox go through the extension,
// in the mode the "BrowserLink" value linkMode names ("extension": the user's own browser; otherwise the agent's
// own window); any other browser is only launched with each URL.
std::unique_ptr<BrowserTransport> StartBrowser(const QString& dir, const QString& linkMode, QObject* parent = nullptr);
