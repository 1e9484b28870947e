#pragma once
// Which URLs are links of which kind: one parser and one list of schemes for the folders, the drops, the browser
// link and the main window, so a link that is accepted in one place is opened the same way in the next.

#include <string>
#include <string_view>

// The RFC 3986 scheme of url, lower-cased: a letter, then at least one letter, digit, "+", "-" or "." before the
// first colon. "" when there is none; one letter before a colon is a drive ("C:\page.htm"), not a scheme.
std::string UrlScheme(std::string_view url);

// True when url starts with a scheme the browser shows itself (http, https, file, about, data, javascript, chrome),
// in any letter case. False for text without a proper scheme and for schemes left to other programs (mailto:, and
// ftp:, which no browser opens any more).
bool IsBrowserScheme(std::string_view url);

// True when url has a proper scheme the browser does not own: the desktop's handler for it should get it.
bool IsDesktopScheme(std::string_view url);

// True for a link a new tab can show: a browser scheme other than javascript: (which needs a page to run in).
bool IsPageLink(std::string_view url);

// A link that may come in from outside (a drop, an import, a grabbed page): http, https, file or mailto. Never
// javascript: or data:, which would run or show whatever the sender chose in the page on show, nor ftp:, which no
// browser opens. A link the user types in the configuration dialog is not asked: it stays theirs.
bool IsOutsideLink(std::string_view url);
