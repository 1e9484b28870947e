// Placeholder until the browser link lands.
#include "window_info.h"
bool IsNoPage(const QString& url) { return url.isEmpty(); }
std::optional<QString> FormatWindowInfo(const PageInfo&) { return std::nullopt; }
std::optional<GrabbedPage> ParseWindowInfo(const QString&) { return std::nullopt; }
QString UrlFromOpenItem(const QString& item) { return item; }
