#pragma once
// The window-info reply the monitor parses: "URL","Roamling - [TITLE]" — 12 characters before the title, one after it.

#include "browser_transport.h"

#include <QString>
#include <optional>

// True for what counts as no page on show: empty, about:blank, chrome://…, new-tab pages.
bool IsNoPage(const QString& url);

// Chromium never reports a longer title; a peer that does would stall every repaint of the session list.
inline constexpr qsizetype MaxTitleLength = 4096;

// The reply for a page; nullopt when it is no page. Commas in the URL become %2C; an empty title gives the URL; the
// title is cut to MaxTitleLength (never inside a surrogate pair).
std::optional<QString> FormatWindowInfo(const PageInfo& page);

struct GrabbedPage {
    QString title;
    QString url;
};

// Position-based parse: first comma p (1-based, in the reply without its first and last two characters),
// handled only when p >= 2 and L - p - 16 >= 0; nullopt otherwise.
std::optional<GrabbedPage> ParseWindowInfo(const QString& reply);

// The URL inside an open-URL item: everything before the trailing ",,0xffffffff,0" (the whole item without it).
QString UrlFromOpenItem(const QString& item);
