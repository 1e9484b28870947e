// Back to the tab: a session entry brings back the browser's tab that still shows its page. And what the browser
// link gives the lists: the icons it reads from the pages it shows.
#include "zop_form.h"

#include "folders/link_record.h"
#include "session_list.h"
#include "ui/platform/message_box.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/platform/window_raise.h"

#include <QPointer>
#include <QTimer>

void ZopForm::GrabList_DblClick() {
    if (!m_grabList->currentItem())
        return;
    const QString url = QString::fromStdString(LinkRecord::url(m_grabList->currentRecord().toStdString()));
    if (!m_transport) {
        OpenUrl(url); // no browser: does nothing, as a folder link does
        return;
    }
    const QPointer<ZopForm> self(this);
    m_transport->showPage(url, [self, url](bool found) {
        if (found || !self)
            return;
        // No tab shows it any more: the tab on show opens it, as a folder link does. From the event loop, so the
        // link that answered has returned before it is asked again.
        QTimer::singleShot(0, self, [self, url] {
            if (self)
                self->OpenUrl(url);
        });
    });
}

void ZopForm::wireBrowserLink() {
    if (!m_transport)
        return;
    // Sites the cache already holds (from this run or an earlier one) are not read again.
    const QPointer<PageIconCache> cache = m_pageIconCache;
    m_transport->setIconWanted([cache](const QString& url) { return cache && !cache->contains(url); });
    m_transport->setSiteOf(&PageIconCache::originOf);
    connect(m_transport.get(), &BrowserTransport::pageIcon, m_pageIconCache,
            [cache](const QString& url, const QString& type, const QByteArray& bytes) {
                if (cache)
                    cache->storeInBackground(url, type, bytes);
            });
    m_transport->setWindowRaiser([](qint64 pid, const QString& titleHint) { RaiseProcessWindow(pid, titleHint); });
    // Out of the link's own call: the box runs a loop of its own.
    connect(m_transport.get(), &BrowserTransport::startsFailing, this, [this](const QString& message) {
        QTimer::singleShot(0, this, [this, message] { MessageBox::inform(this, message); });
    });
}
