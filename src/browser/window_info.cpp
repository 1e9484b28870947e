/*
 * Writes and reads the window-info reply and tells which URLs count as no page. ParseWindowInfo
 * cuts by position what FormatWindowInfo writes, so the prefix length, the quotes and the comma
 * escaping must change in both together.
 */
#include "window_info.h"

#include "link_topics.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kTitlePrefix = QStringLiteral("Roamling - [");

// Browser-internal schemes never show a page of the user's.
bool isInternalScheme(const QString& scheme) {
    static const QStringList internal = {
        QStringLiteral("chrome"),           QStringLiteral("chrome-search"), QStringLiteral("chrome-untrusted"),
        QStringLiteral("chrome-extension"), QStringLiteral("edge"),          QStringLiteral("brave"),
        QStringLiteral("devtools")};
    return internal.contains(scheme);
}

} // namespace

bool IsNoPage(const QString& url) {
    const QString u = url.trimmed();
    if (u.isEmpty())
        return true;
    const qsizetype colon = u.indexOf(QLatin1Char(':'));
    // Text without a scheme counts as a page.
    if (colon <= 0)
        return false;
    const QString scheme = u.left(colon).toLower();
    if (isInternalScheme(scheme))
        return true;
    if (scheme == QLatin1String("about")) {
        QString what = u.mid(colon + 1).toLower();
        // "about:blank#x" is compared as "blank"; other about: pages, such as "about:config",
        // count as pages.
        const qsizetype end = what.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (end >= 0)
            what.truncate(end);
        return what == QLatin1String("blank") || what == QLatin1String("newtab") || what == QLatin1String("home");
    }
    return false;
}

std::optional<QString> FormatWindowInfo(const PageInfo& page) {
    if (IsNoPage(page.url))
        return std::nullopt;
    QString url = page.url;
    // The parser ends the URL at the first comma, so none may remain in it.
    url.replace(QLatin1Char(','), QLatin1String("%2C"));
    QString title = page.title.isEmpty() ? page.url : page.title;
    // A high surrogate in the last kept place would lose its other half, so the cut falls one
    // earlier.
    if (title.size() > MaxTitleLength)
        title.truncate(title.at(MaxTitleLength - 1).isHighSurrogate() ? MaxTitleLength - 1 : MaxTitleLength);
    return QLatin1Char('"') + url + QLatin1String("\",\"") + kTitlePrefix + title + QLatin1String("]\"");
}

std::optional<GrabbedPage> ParseWindowInfo(const QString& reply) {
    const qsizetype L = reply.size();
    if (L < 3)
        return std::nullopt;
    const QString s = reply.mid(1, L - 3);
    const qsizetype p = s.indexOf(QLatin1Char(',')) + 1;
    // No comma gives p 0, and a leading one gives 1, too little for the closing quote before it.
    if (p < 2 || L - p - 16 < 0)
        return std::nullopt;
    // For "u","Roamling - [T]" L is 20 and p is 3: the last 20 - 3 - 16 = 1 character of s is T,
    // and the first 3 - 2 = 1 is u.
    return GrabbedPage{s.right(L - p - 16), s.left(p - 2)};
}

QString UrlFromOpenItem(const QString& item) {
    const QLatin1String suffix(DdeItemSuffix);
    if (item.endsWith(suffix))
        return item.chopped(suffix.size());
    return item;
}
