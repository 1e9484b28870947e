/*
 * Compares two URLs as text, with "%2C" read as a comma, and reports how closely they agree.
 */
#include "url_match.h"

namespace {
QString commasPlain(QString url) {
    return url.replace(QLatin1String("%2C"), QLatin1String(","), Qt::CaseInsensitive);
}

QString withoutFragment(const QString& url) {
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    return hash < 0 ? url : url.left(hash);
}
} // namespace

UrlMatch MatchTabUrl(const QString& tabUrl, const QString& wanted) {
    if (tabUrl.isEmpty() || wanted.isEmpty())
        return UrlMatch::None;
    const QString tab = commasPlain(tabUrl);
    const QString want = commasPlain(wanted);
    if (tab == want)
        return UrlMatch::Exact;
    // "p%2cq#1" and "p,q#2" both become "p,q" here and give WithoutFragment.
    return withoutFragment(tab) == withoutFragment(want) ? UrlMatch::WithoutFragment : UrlMatch::None;
}
