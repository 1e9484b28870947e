#include "bidi_tab_picture.h"

#include "url_match.h"

#include <algorithm>

namespace {
bool isTopLevel(const QJsonObject& info) {
    const QJsonValue parent = info.value(QLatin1String("parent"));
    return parent.isNull() || parent.isUndefined();
}
} // namespace

void BidiTabPicture::clear() {
    m_tabs.clear();
    m_privateWindows.clear();
}

void BidiTabPicture::notePrivateWindows() {
    for (const BidiTab& t : m_tabs)
        if (!t.clientWindow.isEmpty() && t.url.startsWith(QLatin1String("about:privatebrowsing")))
            m_privateWindows.insert(t.clientWindow);
    for (BidiTab& t : m_tabs)
        t.isPrivate = m_privateWindows.contains(t.clientWindow);
}

BidiTab* BidiTabPicture::tab(const QString& context) {
    const auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const BidiTab& t) { return t.context == context; });
    return it == m_tabs.end() ? nullptr : &*it;
}

const BidiTab* BidiTabPicture::find(const QString& context) const {
    const auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const BidiTab& t) { return t.context == context; });
    return it == m_tabs.end() ? nullptr : &*it;
}

BidiTab& BidiTabPicture::add(const QJsonObject& info) {
    const QString context = info.value(QLatin1String("context")).toString();
    BidiTab* existing = tab(context);
    if (!existing) {
        m_tabs.push_back(BidiTab{});
        existing = &m_tabs.back();
        existing->context = context;
        existing->url = info.value(QLatin1String("url")).toString();
    }
    existing->userContext = info.value(QLatin1String("userContext")).toString(existing->userContext);
    existing->clientWindow = info.value(QLatin1String("clientWindow")).toString(existing->clientWindow);
    return *existing;
}

void BidiTabPicture::setTree(const QJsonObject& treeResult) {
    std::vector<BidiTab> known;
    known.swap(m_tabs);
    for (const QJsonValue& c : treeResult.value(QLatin1String("contexts")).toArray()) {
        const QJsonObject info = c.toObject();
        const QString context = info.value(QLatin1String("context")).toString();
        if (context.isEmpty() || !isTopLevel(info))
            continue;
        const auto old =
            std::find_if(known.begin(), known.end(), [&](const BidiTab& t) { return t.context == context; });
        if (old != known.end())
            m_tabs.push_back(*old); // events since the tree was asked for are newer than its URL
        add(info);
    }
    // Tabs the events announced after the tree was taken.
    for (const BidiTab& t : known)
        if (!tab(t.context))
            m_tabs.push_back(t);
    notePrivateWindows();
}

namespace {
bool isBlank(const QString& url) {
    return url.isEmpty() || url == QLatin1String("about:blank");
}
} // namespace

void BidiTabPicture::updateBlankUrls(const QJsonObject& treeResult) {
    for (const QJsonValue& c : treeResult.value(QLatin1String("contexts")).toArray()) {
        const QJsonObject info = c.toObject();
        BidiTab* t = tab(info.value(QLatin1String("context")).toString());
        const QString url = info.value(QLatin1String("url")).toString();
        if (t && isBlank(t->url) && !isBlank(url))
            t->url = url;
    }
    notePrivateWindows();
}

bool BidiTabPicture::hasBlankTabs() const {
    return std::any_of(m_tabs.begin(), m_tabs.end(), [](const BidiTab& t) { return isBlank(t.url); });
}

bool BidiTabPicture::handleEvent(const BidiMessage& event) {
    const bool changed = handleTabEvent(event);
    if (changed)
        notePrivateWindows();
    return changed;
}

bool BidiTabPicture::handleTabEvent(const BidiMessage& event) {
    const QJsonObject& p = event.result;
    const QString context = p.value(QLatin1String("context")).toString();
    if (context.isEmpty())
        return false;
    if (event.method == QLatin1String("browsingContext.contextCreated")) {
        if (!isTopLevel(p))
            return false;
        add(p);
        return true;
    }
    if (event.method == QLatin1String("browsingContext.contextDestroyed")) {
        const auto before = m_tabs.size();
        std::erase_if(m_tabs, [&](const BidiTab& t) { return t.context == context; });
        return m_tabs.size() != before;
    }
    BidiTab* t = tab(context);
    const QString url = p.value(QLatin1String("url")).toString();
    if (!t || url.isEmpty())
        return false;
    if (event.method == QLatin1String("browsingContext.fragmentNavigated") ||
        event.method == QLatin1String("browsingContext.historyUpdated")) {
        // Same document: its title still holds unless the script reports another one.
        if (t->titleKnown())
            t->titleUrl = url;
        t->url = url;
        return true;
    }
    if (event.method == QLatin1String("browsingContext.navigationCommitted") ||
        event.method == QLatin1String("browsingContext.load") ||
        event.method == QLatin1String("browsingContext.domContentLoaded")) {
        t->url = url;
        return true;
    }
    // navigationStarted and the rest: the old page stays on show until the new one commits.
    return false;
}

bool BidiTabPicture::handleReport(const QString& context, const QJsonValue& report) {
    const QJsonArray r = report.toArray();
    BidiTab* t = tab(context);
    if (!t || r.size() != 4 || !r.at(1).isString() || !r.at(2).isString() || !r.at(3).isString())
        return false;
    const QString href = r.at(3).toString();
    const bool visible = r.at(1).toString() == QLatin1String("visible");
    if (visible && (t->shown != BidiTab::Shown::Visible || r.at(0).toString() == QLatin1String("focus")))
        t->shownSeq = ++m_seq;
    t->shown = visible ? BidiTab::Shown::Visible : BidiTab::Shown::Hidden;
    // The initial empty document of a new tab reports no address; it has no title worth keeping either.
    if (!href.isEmpty()) {
        t->title = r.at(2).toString();
        t->titleUrl = href;
        // A read answers from the document on show, and a page shown again from the back-forward cache reports
        // without any navigation event: both name the committed URL themselves.
        const QString why = r.at(0).toString();
        if (t->url.isEmpty() || ((why == QLatin1String("read") || why == QLatin1String("show")) && !isBlank(href)))
            t->url = href;
    }
    return true;
}

void BidiTabPicture::markUnanswered(const QString& context) {
    BidiTab* t = tab(context);
    if (t && t->shown == BidiTab::Shown::Unknown)
        t->shown = BidiTab::Shown::Hidden;
}

std::optional<BidiTab> BidiTabPicture::onShow() const {
    const BidiTab* best = nullptr;
    for (const BidiTab& t : m_tabs)
        if (t.shown == BidiTab::Shown::Visible && (!best || t.shownSeq > best->shownSeq))
            best = &t;
    return best ? std::optional<BidiTab>(*best) : std::nullopt;
}

bool BidiTabPicture::decided() const {
    return onShow() || std::none_of(m_tabs.begin(), m_tabs.end(),
                                    [](const BidiTab& t) { return t.shown == BidiTab::Shown::Unknown; });
}

std::optional<BidiTab> BidiTabPicture::bestGuess() const {
    if (auto shown = onShow())
        return shown;
    for (const BidiTab& t : m_tabs)
        if (!t.titleUrl.isEmpty())
            return t;
    return m_tabs.empty() ? std::nullopt : std::optional<BidiTab>(m_tabs.front());
}

std::vector<BidiTab> BidiTabPicture::findByUrl(const QString& url) const {
    std::vector<BidiTab> exact, loose;
    for (const BidiTab& t : m_tabs) {
        const UrlMatch match = MatchTabUrl(t.url, url);
        if (match == UrlMatch::Exact)
            exact.push_back(t);
        else if (match == UrlMatch::WithoutFragment)
            loose.push_back(t);
    }
    auto shownFirst = [](const BidiTab& a, const BidiTab& b) {
        const bool va = a.shown == BidiTab::Shown::Visible;
        const bool vb = b.shown == BidiTab::Shown::Visible;
        return va != vb ? va : va && a.shownSeq > b.shownSeq;
    };
    std::stable_sort(exact.begin(), exact.end(), shownFirst);
    std::stable_sort(loose.begin(), loose.end(), shownFirst);
    exact.insert(exact.end(), loose.begin(), loose.end());
    return exact;
}

std::optional<std::pair<QString, QJsonValue>> BidiChannelMessage(const BidiMessage& event, const QString& channel) {
    if (event.kind != BidiMessage::Kind::Event || event.method != QLatin1String("script.message") ||
        event.result.value(QLatin1String("channel")).toString() != channel)
        return std::nullopt;
    const QString context =
        event.result.value(QLatin1String("source")).toObject().value(QLatin1String("context")).toString();
    // The data is a serialised remote value, as in an evaluate result.
    const auto value = EvaluatedValue(
        {{QLatin1String("type"), QStringLiteral("success")}, {QLatin1String("result"), event.result.value("data")}});
    if (context.isEmpty() || !value)
        return std::nullopt;
    return std::make_pair(context, *value);
}
