// The session list's own commands (pause, resume and clear watching), its bound, and the page icons of the lists.
#include "zop_form.h"

#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/widgets/page_icons.h"
#include "ui/widgets/pictures.h"

#include <QAction>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int SessionTab = 2;

QAction* listAction(QListWidget* list, const char* name, const QString& text) {
    auto* action = new QAction(text, list);
    action->setObjectName(QLatin1String(name));
    list->addAction(action);
    return action;
}

} // namespace

void ZopForm::buildSession() {
    m_pageIconCache = new PageIconCache(QString(), PageIconCache::DefaultMaxBytes, this);
    m_pageIcons = new PageIcons(*m_pageIconCache, this);
    m_pageIcons->attach(m_grabList, [](const QListWidgetItem& item, int) {
        return QString::fromStdString(LinkRecord::url(sessionEntryRecord(item).toStdString()));
    });
    // A folder list holds names only; the URL of a new row is already in the settings file when the row comes.
    // Rows are labelled when their list is first on show, so start-up reads no link and no icon for them.
    for (int i = 0; i < FolderCount; ++i) {
        m_pageIcons->attach(m_entryList[i], [n = i + 1](const QListWidgetItem&, int row) {
            return QString::fromStdString(ReadLinkUrl(n, row + 1));
        });
    }

    // The list's own actions make its context menu, so commands added later by others join the same menu.
    m_grabList->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pauseAction = listAction(m_grabList, "PauseWatching", QStringLiteral("Pause Watching"));
    m_resumeAction = listAction(m_grabList, "ResumeWatching", QStringLiteral("Resume Watching"));
    m_resumeAction->setVisible(false);
    auto* separator = new QAction(m_grabList);
    separator->setSeparator(true);
    m_grabList->addAction(separator);
    m_clearAction = listAction(m_grabList, "ClearList", QStringLiteral("Clear List"));
}

void ZopForm::setWatchingPaused(bool paused) {
    if (paused == m_watchPaused)
        return;
    m_watchPaused = paused;
    m_pauseAction->setVisible(!paused);
    m_resumeAction->setVisible(paused);
    // Seen at a glance whichever tab is on show; the caption stays the fixed "Session".
    m_zopRooms->setTabIcon(SessionTab, paused ? pictureIcon(QStringLiteral("paused")) : QIcon());
    m_zopRooms->setTabToolTip(SessionTab, paused ? tr("Watching paused") : QString());
    m_grabList->setAccessibleDescription(paused ? tr("Watching paused") : QString());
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
    for (const QListWidget* list : m_entryList)
        folderSites.unite(m_pageIcons->originsIn(list));
    m_pageIconCache->removeAllExcept(folderSites);
}

void ZopForm::dropOldestSessionEntries() {
    // Runs after the new page became the selected entry, so the entry that goes is never the selected one and
    // Qt has no selection to move onto a neighbour.
    while (m_grabList->count() > SessionCapacity)
        delete m_grabList->takeItem(m_grabList->count() - 1);
}
