#include "session_list.h"

#include "folders/link_record.h"
#include "link_mime.h"
#include "list_drag.h"
#include "ui/widgets/page_icons.h"
#include "ui/widgets/twips.h"

#include <QAction>

namespace {

QAction* listAction(QListWidget* list, const char* name, const QString& text) {
    auto* action = new QAction(text, list);
    action->setObjectName(QLatin1String(name));
    list->addAction(action);
    return action;
}

} // namespace

SessionList::SessionList(QWidget* parent) : QListWidget(parent) {
    shapeLinkList(this, QStringLiteral("GrabList"), twipsRect(120, 420, 3975, 645));
    setAccessibleName(tr("Session"));

    // The list's own actions make its context menu, so commands added later by others join the same menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pauseAction = listAction(this, "PauseWatching", QStringLiteral("Pause Watching"));
    m_resumeAction = listAction(this, "ResumeWatching", QStringLiteral("Resume Watching"));
    m_resumeAction->setVisible(false);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    QAction* clear = listAction(this, "ClearList", QStringLiteral("Clear List"));
    connect(m_pauseAction, &QAction::triggered, this, [this] { emit pauseRequested(true); });
    connect(m_resumeAction, &QAction::triggered, this, [this] { emit pauseRequested(false); });
    connect(clear, &QAction::triggered, this, &SessionList::clearRequested);

    new ListDragOut(this, [this](int row) { return dragData(row); });
}

void SessionList::setRecord(QListWidgetItem& item, const QString& record) {
    item.setData(RecordRole, record);
    // No list is wide enough for more; a repaint of thousands of characters per row would cost many times more.
    item.setText(record.size() <= ShownRecordLength ? record : record.left(ShownRecordLength) + QChar(0x2026));
}

QString SessionList::entryRecord(const QListWidgetItem& item) {
    const QVariant record = item.data(RecordRole);
    return record.isValid() ? record.toString() : item.text();
}

QString SessionList::currentRecord() const {
    const QListWidgetItem* item = currentItem();
    return item ? entryRecord(*item) : QString();
}

QString SessionList::record(const QString& title, const QString& url) {
    if (const auto made = LinkRecord::make(title.toStdString(), url.toStdString()))
        return QString::fromStdString(*made);
    // Too long to store at all: shown whole, and the add buttons refuse it.
    return QString(title).replace(QLatin1Char(','), QString::fromUtf8(LinkRecord::NameComma)) + QLatin1Char(',') + url;
}

void SessionList::addPage(const QString& title, const QString& url) {
    // A page whose title keeps changing (an unread counter, a clock) is one entry, not one per tick.
    if (QListWidgetItem* newest = item(0); newest && newest->data(Qt::AccessibleDescriptionRole).toString() == url) {
        setRecord(*newest, record(title, url));
        newest->setData(Qt::AccessibleTextRole, title.isEmpty() ? url : title);
        return;
    }
    // The entry as it will be stored, so what the list shows is what a folder gets.
    auto* entry = new QListWidgetItem;
    setRecord(*entry, record(title, url));
    // A screen reader reads the page's name, as the folder lists read theirs; the address is the detail.
    entry->setData(Qt::AccessibleTextRole, title.isEmpty() ? url : title);
    entry->setData(Qt::AccessibleDescriptionRole, url);
    insertItem(0, entry);
    setCurrentRow(0);
    // After the new page became the selected entry, so the entry that goes is never the selected one and Qt has
    // no selection to move onto a neighbour.
    while (count() > Capacity)
        delete takeItem(count() - 1);
}

void SessionList::setPaused(bool paused) {
    m_pauseAction->setVisible(!paused);
    m_resumeAction->setVisible(paused);
    setAccessibleDescription(paused ? tr("Watching paused") : QString());
}

void SessionList::attachIcons(PageIcons& icons) {
    icons.attach(this, [](const QListWidgetItem& item, int) {
        return QString::fromStdString(LinkRecord::url(entryRecord(item).toStdString()));
    });
}

QMimeData* SessionList::dragData(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    const std::string rec = entryRecord(*item(row)).toStdString();
    const std::string url = LinkRecord::url(rec);
    if (url.empty())
        return nullptr;
    // The browser shows the name as a person wrote it.
    return MimeForLink(QString::fromStdString(url),
                       QString::fromStdString(LinkRecord::plainName(LinkRecord::name(rec))));
}
