#include "icon_origins.h"

#include <algorithm>

bool IconOrigins::take(const QString& url, const QString& origin) {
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
