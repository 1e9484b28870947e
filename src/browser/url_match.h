#pragma once
// Whether a tab shows the page a session entry names. The entry holds the URL as the window-info reply wrote it
// (a comma as "%2C", the same resource), so commas count as equal in either form.

#include <QString>

enum class UrlMatch { None, WithoutFragment, Exact };

UrlMatch MatchTabUrl(const QString& tabUrl, const QString& wanted);
