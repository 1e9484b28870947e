// Placeholder until the browser link lands.
#include "browser_start.h"
BrowserExecutable FindBrowser(const QString&) { return {}; }
QStringList ExtraBrowserFlags() { return {}; }
QString BrowserProfileDir(BrowserKind) { return {}; }
std::unique_ptr<BrowserTransport> StartBrowser(const QString&, const QString&, QObject*) { return nullptr; }
