/*
 * Brings an already open tab with a wanted page to the front, and fetches the icons of pages on
 * show. A page search walks the connected browsers one at a time: it lists the tabs, picks the
 * best match and activates it, or moves on to the next browser when nothing fits. Icon reads are
 * held to one at a time per site and repeated once after a failure. Answers come back through
 * callbacks, so these first check that the link still exists and is not being destroyed.
 */
#include "extension_link.h"

#include "browser_log.h"
#include "extension_connection.h"
#include "url_match.h"

#include <QJsonArray>
#include <QTimer>
#include <optional>
#include <tuple>

namespace {

struct TabChoice {
    qint64 tabId = -1;
    qint64 windowId = -1;
    QString title;
};

// The one order of tabs that show the page, for both browsers: exact before without fragment; among equals the tab
// on show, then the one shown most recently (the extension's count, null for never shown), then the browser's order.
std::optional<TabChoice> chooseTab(const QJsonArray& tabs, const QString& url, qint64 onShow) {
    std::optional<TabChoice> best;
    // This start value is never compared: while best is empty the first matching tab is taken
    // whatever its rank.
    std::tuple<int, bool, double> bestRank{0, false, 0};
    for (const QJsonValue& value : tabs) {
        const QJsonObject tab = value.toObject();
        const UrlMatch match = MatchTabUrl(tab.value(QLatin1String("url")).toString(), url);
        if (match == UrlMatch::None || tab.value(QLatin1String("incognito")).toBool(false))
            continue;
        const qint64 id = tab.value(QLatin1String("id")).toInteger(-1);
        // Tuples compare from left to right, so a later field counts only when the earlier ones
        // are equal. An exact match never shown, {2, false, 0}, beats a match without fragment
        // that is on show, {1, true, 500}.
        const std::tuple<int, bool, double> rank{match == UrlMatch::Exact ? 2 : 1, id == onShow,
                                                 tab.value(QLatin1String("lastAccessed")).toDouble(0)};
        // The comparison is strict, so of two tabs with equal rank the one earlier in the list
        // stays.
        if (!best || rank > bestRank) {
            bestRank = rank;
            best = TabChoice{id, tab.value(QLatin1String("windowId")).toInteger(-1),
                             tab.value(QLatin1String("title")).toString()};
        }
    }
    return best;
}

} // namespace

// Builds the order of browsers to ask: the one on show first, then the other greeted ones in the
// order of m_links. The answer comes through done, but not if the link is destroyed before it
// arrives.
void ExtensionLink::showPage(const QString& url, std::function<void(bool)> done) {
    std::vector<QPointer<ExtensionConnection>> order;
    if (ExtensionConnection* first = shown())
        order.emplace_back(first);
    for (const Link& link : m_links) {
        if (link.connection && link.connection->greeted() && link.connection != shown())
            order.push_back(link.connection);
    }
    if (order.empty()) {
        // Answering from the event loop keeps done from running inside the caller's own call, as
        // with an answer from a browser. The timer is bound to this link and dies with it.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    showPageIn(std::move(order), url, std::move(done));
}

// Asks the first browser in order and calls itself with the rest when that one has no fitting tab,
// so each round shortens the list and the walk ends. The search stops at the first browser with a
// match: if activating the tab fails there, done gets false and the remaining browsers are not
// tried.
void ExtensionLink::showPageIn(std::vector<QPointer<ExtensionConnection>> order, const QString& url,
                               std::function<void(bool)> done) {
    // A browser may have gone while an earlier one was answering, so dead and closed connections
    // are dropped here before each round.
    while (!order.empty() && (!order.front() || !order.front()->isOpen()))
        order.erase(order.begin());
    if (order.empty()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    ExtensionConnection* connection = order.front();
    QPointer<ExtensionLink> self(this);
    connection->send(
        QStringLiteral("listTabs"), {}, ExtensionConnection::ReadTimeoutMs,
        [self, order, url, done](const CommandResult& listed) mutable {
            // A link that has gone answers nothing more: its owner may be going too.
            if (!self || self->m_ending)
                return;
            ExtensionConnection* asked = order.front();
            // The tab on show is read when the list arrives, not when it was asked for, so the
            // ranking follows a tab change in between. It is -1 when the browser has gone or has
            // no tab.
            const qint64 onShow = asked && asked->tab() ? asked->tab()->id : -1;
            const auto choice = listed.ok()
                                    ? chooseTab(listed.reply.value(QLatin1String("tabs")).toArray(), url, onShow)
                                    : std::nullopt;
            // Taken off before the branch below, so that the next round starts with the next
            // browser; asked keeps its own pointer.
            order.erase(order.begin());
            if (!choice || !asked || !asked->isOpen()) {
                qCDebug(lcBrowser) << "extension link: no tab shows" << url << "in browser pid"
                                   << (asked ? asked->browserPid() : 0) << (listed.ok() ? "" : "(no tab list)");
                self->showPageIn(std::move(order), url, std::move(done));
                return;
            }
            const qint64 pid = asked->browserPid();
            qCDebug(lcBrowser) << "extension link: back to tab" << choice->tabId << "of browser pid" << pid << "for"
                               << url;
            const bool firefox = asked->browserFamily() == QLatin1String("firefox");
            // The process id, the browser family and the title go into the callback by value,
            // because the connection may be gone when the answer comes.
            asked->send(QStringLiteral("activate"),
                        {{QStringLiteral("tabId"), choice->tabId}, {QStringLiteral("windowId"), choice->windowId}},
                        ExtensionConnection::ReadTimeoutMs,
                        [self, done, pid, firefox, title = choice->title](const CommandResult& activated) {
                            // Firefox asks the window manager and may be left behind; the window raiser insists.
                            if (!self || self->m_ending)
                                return;
                            if (activated.ok() && firefox && pid > 0 && self->windowRaiser())
                                self->windowRaiser()(pid, title);
                            done(activated.ok());
                        });
        });
}

void ExtensionLink::readIcon(ExtensionConnection& connection) {
    const auto& tab = connection.tab();
    if (!tab || tab->incognito || tab->loading)
        return;
    // An empty site, a site whose read is under way or a page that wants no icon ends here. The
    // order matters: m_iconOrigins is asked last, so a page turned down by the other checks never
    // reaches it.
    const QString origin = siteOf(tab->url);
    if (origin.isEmpty() || m_iconsAsked.contains(origin) || !iconWanted(tab->url) ||
        !m_iconOrigins.take(tab->url, origin))
        return;
    askIcon(connection, tab->url, origin, false);
}

void ExtensionLink::askIcon(ExtensionConnection& connection, const QString& pageUrl, const QString& origin,
                            bool again) {
    // Entered before the request leaves and removed when its answer comes, so pages of the same
    // site start no second read meanwhile.
    m_iconsAsked.insert(origin);
    QPointer<ExtensionLink> self(this);
    QPointer<ExtensionConnection> asked(&connection);
    connection.send(
        QStringLiteral("readIcon"), {{QStringLiteral("pageUrl"), pageUrl}}, ExtensionConnection::ReadTimeoutMs,
        [self, asked, pageUrl, origin, again](const CommandResult& result) {
            if (!self || self->m_ending)
                return;
            // Must come before the retry is armed: askIconAgain gives up if the site is still in
            // the set when its timer fires.
            self->m_iconsAsked.remove(origin);
            if (!result.ok()) {
                qCInfo(lcBrowser) << "extension link: no icon for" << pageUrl
                                  << result.reply.value(QLatin1String("error")).toString();
                // The first read passes again as false and the repeated one as true, so a page
                // gets at most two reads in a row.
                if (!again)
                    self->askIconAgain(asked, pageUrl, origin);
                return;
            }
            const QString type = result.reply.value(QLatin1String("contentType")).toString();
            const QByteArray base64 = result.reply.value(QLatin1String("data")).toString().toLatin1();
            // Strict decoding: a single character outside the alphabet makes the result false
            // instead of yielding damaged image bytes.
            const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            // An answer of the wrong type, undecodable, empty or above the size limit is dropped
            // without a retry, and the site is not marked as found.
            if (!type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) || !decoded ||
                decoded.decoded.isEmpty() || decoded.decoded.size() > MaxPageIconBytes)
                return;
            self->m_iconOrigins.found(origin);
            emit self->pageIcon(pageUrl, type, decoded.decoded);
        });
}

void ExtensionLink::askIconAgain(const QPointer<ExtensionConnection>& asked, const QString& pageUrl,
                                 const QString& origin) {
    // Measured: Chromium reports a page complete before it has stored the icon the page names, so the first read
    // finds none. One more read a little later, while the page is still on show.
    QTimer::singleShot(m_options.iconRetryMs, this, [this, asked, pageUrl, origin] {
        // During the wait the browser may have closed, or another page of the site may have
        // started a read of its own; either makes this one needless.
        if (!asked || !asked->isOpen() || m_iconsAsked.contains(origin))
            return;
        // The page is compared by its full address, so moving on within the same site also cancels
        // the second read.
        const auto& tab = asked->tab();
        if (tab && !tab->incognito && !tab->loading && tab->url == pageUrl)
            askIcon(*asked, pageUrl, origin, true);
    });
}
