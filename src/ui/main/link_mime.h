#pragma once
// Links in drag data, as browsers put them there and read them back.

#include <QString>
#include <vector>

class QMimeData;

struct DraggedLink {
    QString url;
    QString title; // "" when the drag carries none
};

// The links a drag carries, from the first of these forms that holds any: text/x-moz-url (URL and title lines,
// UTF-16 as Firefox writes it, or UTF-8), _NETSCAPE_URL (the same in UTF-8), text/html (each <a href> with its
// text), text/uri-list (URLs only; comment lines skipped). Only URLs with a scheme count.
std::vector<DraggedLink> LinksFromMime(const QMimeData& data);

// Drag data for one link that browsers and file managers accept: text/uri-list, text/x-moz-url (UTF-16) and the
// URL as plain text.
QMimeData* MimeForLink(const QString& url, const QString& title);
