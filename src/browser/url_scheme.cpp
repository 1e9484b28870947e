/*
 * Sorts URLs by the scheme before their first colon: those on a fixed list are the browser's,
 * other proper schemes the desktop's, and text without a scheme is neither.
 */
#include "url_scheme.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The RFC 3986 scheme of url, lower-cased; "" when there is none. One letter is a drive ("C:\page.htm"), not a
// scheme.
QString schemeOf(const QString& url) {
    // The '+' asks for at least one character after the first letter, so "C:\page.htm" does not
    // match, while "MAILTO:x" gives "mailto".
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const auto match = pattern.match(url);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

} // namespace

bool IsBrowserScheme(const QString& url) {
    static const QStringList known{QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("file"),
                                   QStringLiteral("about"), QStringLiteral("data"),  QStringLiteral("javascript"),
                                   QStringLiteral("chrome")};
    const QString scheme = schemeOf(url);
    return !scheme.isEmpty() && known.contains(scheme);
}

bool IsDesktopScheme(const QString& url) {
    const QString scheme = schemeOf(url);
    return !scheme.isEmpty() && !IsBrowserScheme(url);
}

bool IsPageLink(const QString& url) {
    return IsBrowserScheme(url) && schemeOf(url) != QLatin1String("javascript");
}
