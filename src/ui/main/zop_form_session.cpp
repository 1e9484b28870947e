// Paused watching, the session list cleared, and the page icons of the lists.
#include "zop_form.h"

#include "folder_list.h"
#include "session_list.h"

#include "ui/platform/page_icon_cache.h"
#include "ui/widgets/page_icons.h"
#include "ui/widgets/pictures.h"

#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int SessionTab = 2;

} // namespace

void ZopForm::buildSession() {
    m_pageIconCache = new PageIconCache(QString(), PageIconCache::DefaultMaxBytes, this);
    m_pageIcons = new PageIcons(*m_pageIconCache, this);
    m_grabList->attachIcons(*m_pageIcons);
    for (FolderList* list : m_entryList)
        list->attachIcons(*m_pageIcons);
}

void ZopForm::setWatchingPaused(bool paused) {
    if (paused == m_watchPaused)
        return;
    m_watchPaused = paused;
    m_grabList->setPaused(paused);
    // Seen at a glance whichever tab is on show; the caption stays the fixed "Session".
    m_zopRooms->setTabIcon(SessionTab, paused ? pictureIcon(QStringLiteral("paused")) : QIcon());
    m_zopRooms->setTabToolTip(SessionTab, paused ? tr("Watching paused") : QString());
    if (paused) {
        m_grabTimer->stop();
        return;
    }
    // A period of 0 means the monitor is off, paused or not. Otherwise look at once: the user asked for it.
    if (m_grabTimer->interval() > 0) {
        m_grabTimer->start();
        GrabTimer_Timer();
    }
}

void ZopForm::clearSessionList() {
    // LastWindowInfo stays: the page on show comes back when the browser shows another one, not at the next tick.
    m_grabList->clear();
    QSet<QString> folderSites;
    for (const FolderList* list : m_entryList)
        folderSites.unite(m_pageIcons->originsIn(list));
    m_pageIconCache->removeAllExcept(folderSites);
}
