#pragma once
// Which URLs the browser handles itself. Every browser link asks this, so two browsers never disagree on a text.

#include <QString>

// True when url starts with a scheme the browser shows itself (http, https, file, about, data, javascript, chrome),
// in any letter case. False for text without a proper scheme and for schemes left to other programs (mailto:).
bool IsBrowserScheme(const QString& url);

// True when url has a proper scheme the browser does not own: the desktop's handler for it should get it.
bool IsDesktopScheme(const QString& url);

// True for a link a new tab can show: a browser scheme other than javascript: (which needs a page to run in).
bool IsPageLink(const QString& url);
