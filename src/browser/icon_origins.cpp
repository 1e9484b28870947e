#include "icon_origins.h"

#include <QUrl>
#include <algorithm>

QString PageOrigin(const QString& url) {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool IconOrigins::take(const QString& url) {
    const QString origin = PageOrigin(url);
    if (origin.isEmpty() || m_found.contains(origin))
        return false;
    Tries& tries = m_tries[origin];
    if (tries.count >= MaxTries || tries.lastPage == url)
        return false;
    ++tries.count;
    tries.lastPage = url;
    return true;
}

void IconOrigins::giveBack(const QString& origin) {
    const auto it = m_tries.find(origin);
    if (it == m_tries.end())
        return;
    it->count = std::max(0, it->count - 1);
    it->lastPage.clear();
}
