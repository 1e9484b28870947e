#include "cdp_tab_picture.h"

#include "url_match.h"

#include <algorithm>

namespace {

QString text(const QJsonObject& obj, const char* key) {
    return obj.value(QLatin1String(key)).toString();
}

} // namespace

CdpTabPicture::Entry* CdpTabPicture::entry(const QString& targetId) {
    for (Entry& e : m_tabs) {
        if (e.tab.targetId == targetId)
            return &e;
    }
    return nullptr;
}

const CdpTabPicture::Entry* CdpTabPicture::entry(const QString& targetId) const {
    return const_cast<CdpTabPicture*>(this)->entry(targetId);
}

bool CdpTabPicture::update(const QJsonObject& targetInfo) {
    const QString id = text(targetInfo, "targetId");
    if (id.isEmpty())
        return false;
    // A prerendered page is a page target with a subtype; it is no tab until it is activated (and loses it).
    const bool isTab = text(targetInfo, "type") == QLatin1String("page") && text(targetInfo, "subtype").isEmpty();
    Entry* known = entry(id);
    if (!isTab) {
        if (known)
            remove(id);
        return false;
    }
    if (!known) {
        m_tabs.append(Entry{});
        known = &m_tabs.last();
        known->tab.targetId = id;
    }
    known->tab.url = text(targetInfo, "url");
    known->tab.title = text(targetInfo, "title");
    const QString context = text(targetInfo, "browserContextId");
    if (!context.isEmpty())
        known->tab.browserContextId = context;
    known->tab.defaultContext = m_defaultContext.isEmpty() || known->tab.browserContextId.isEmpty() ||
                                known->tab.browserContextId == m_defaultContext;
    return true;
}

void CdpTabPicture::remove(const QString& targetId) {
    m_tabs.removeIf([&](const Entry& e) { return e.tab.targetId == targetId; });
}

void CdpTabPicture::setDefaultContext(const QString& browserContextId) {
    m_defaultContext = browserContextId;
    for (Entry& e : m_tabs)
        e.tab.defaultContext = m_defaultContext.isEmpty() || e.tab.browserContextId.isEmpty() ||
                               e.tab.browserContextId == m_defaultContext;
}

void CdpTabPicture::setVisibility(const QString& targetId, CdpTab::Visibility visibility) {
    Entry* e = entry(targetId);
    if (!e)
        return;
    e->tab.visibility = visibility;
    if (visibility == CdpTab::Visibility::Visible)
        e->visibleSince = ++m_reports;
}

void CdpTabPicture::setCrashed(const QString& targetId, bool crashed) {
    if (Entry* e = entry(targetId))
        e->tab.crashed = crashed;
}

void CdpTabPicture::setSession(const QString& targetId, const QString& sessionId) {
    if (Entry* e = entry(targetId))
        e->tab.sessionId = sessionId;
}

QString CdpTabPicture::dropSession(const QString& sessionId) {
    if (sessionId.isEmpty())
        return {};
    for (Entry& e : m_tabs) {
        if (e.tab.sessionId != sessionId)
            continue;
        e.tab.sessionId.clear();
        // Nothing reports for it any more: what it said last may no longer hold.
        e.tab.visibility = CdpTab::Visibility::Unknown;
        return e.tab.targetId;
    }
    return {};
}

QString CdpTabPicture::targetOfSession(const QString& sessionId) const {
    if (sessionId.isEmpty())
        return {};
    for (const Entry& e : m_tabs) {
        if (e.tab.sessionId == sessionId)
            return e.tab.targetId;
    }
    return {};
}

const CdpTab* CdpTabPicture::find(const QString& targetId) const {
    const Entry* e = entry(targetId);
    return e ? &e->tab : nullptr;
}

QList<CdpTab> CdpTabPicture::tabs() const {
    QList<CdpTab> out;
    out.reserve(m_tabs.size());
    for (const Entry& e : m_tabs)
        out.append(e.tab);
    return out;
}

std::optional<QString> CdpTabPicture::onShow() const {
    const Entry* best = nullptr;
    for (const Entry& e : m_tabs) {
        if (e.tab.visibility == CdpTab::Visibility::Visible && (!best || e.visibleSince > best->visibleSince))
            best = &e;
    }
    if (!best)
        return std::nullopt;
    return best->tab.targetId;
}

QString CdpTabPicture::bestGuess(const QString& preferred) const {
    if (const Entry* e = entry(preferred); e && e->tab.visibility != CdpTab::Visibility::Hidden)
        return preferred;
    for (const Entry& e : m_tabs) {
        if (e.tab.visibility != CdpTab::Visibility::Hidden)
            return e.tab.targetId;
    }
    return m_tabs.isEmpty() ? QString() : m_tabs.front().tab.targetId;
}

QList<CdpTab> CdpTabPicture::findByUrl(const QString& url) const {
    std::vector<const Entry*> exact, loose;
    for (const Entry& e : m_tabs) {
        const UrlMatch match = MatchTabUrl(e.tab.url, url);
        if (match == UrlMatch::Exact)
            exact.push_back(&e);
        else if (match == UrlMatch::WithoutFragment)
            loose.push_back(&e);
    }
    const auto shownFirst = [](const Entry* a, const Entry* b) {
        const bool va = a->tab.visibility == CdpTab::Visibility::Visible;
        const bool vb = b->tab.visibility == CdpTab::Visibility::Visible;
        return va != vb ? va : a->visibleSince > b->visibleSince;
    };
    std::stable_sort(exact.begin(), exact.end(), shownFirst);
    std::stable_sort(loose.begin(), loose.end(), shownFirst);
    QList<CdpTab> out;
    for (const auto* group : {&exact, &loose})
        for (const Entry* e : *group)
            out.append(e->tab);
    return out;
}
