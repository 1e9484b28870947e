// The "Folders" frame of ConfZop: two panels, one per folder, and the Delete / Change / Add buttons between them.
#include "conf_zop.h"

#include "agent_window.h"
#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "ui/platform/message_box.h"
#include "ui/widgets/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
// FullText answers an Add to a folder at its limit; ConfirmText opens the question that Add,
// Change and Delete each ask before touching a list.
const QString FullText = QStringLiteral("Sorry, the list already contains the maximum number of entries!");
const QString ConfirmText = QStringLiteral("Please confirm:");
// Left edges in twips. The first panel's list is 2175 wide and ends at 2535, and the second panel
// starts at 3720, which leaves room for the buttons at 2760 to 3495.
constexpr int PanelLeft[FolderCount] = {360, 3720};
// How many links added behind the dialog one question names; the rest are counted.
constexpr qsizetype ListedAdded = 10;

// The index counts from 0, so indexed("ConfList", 1) gives "ConfList(1)", the list of the second
// panel.
QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}
} // namespace

void ConfZop::buildFolders(QWidget* page) {
    m_frame2 = new QGroupBox(QStringLiteral("Folders"), page);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    m_frame2->setGeometry(twipsRect(45, 2235, 7800, 2850));
    QWidget* f = m_frame2;

    for (int i = 0; i < FolderCount; ++i) {
        const int left = PanelLeft[i];
        m_confCaption[i] = addEdit(f, indexed("ConfCaption", i), twipsRect(left, 360, 2172, 288));
        m_confList[i] = new QListWidget(f);
        m_confList[i]->setObjectName(indexed("ConfList", i));
        m_confList[i]->setGeometry(twipsRect(left, 720, 2175, 840));
        m_confList[i]->setSelectionMode(QAbstractItemView::SingleSelection);
        m_confList[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        addLabel(f, indexed("Label7", i), QStringLiteral("Name"), twipsRect(left, 1695, 2172, 225));
        m_confName[i] = addEdit(f, indexed("ConfName", i), twipsRect(left, 1920, 2172, 288));
        addLabel(f, indexed("Label8", i), QStringLiteral("URL"), twipsRect(left, 2295, 2172, 225));
        m_confUrl[i] = addEdit(f, indexed("ConfURL", i), twipsRect(left, 2520, 2172, 288));

        // Spoken names count from 1, unlike the object names: panel 0 is announced as "Folder 1".
        const QString folder = QStringLiteral("Folder %1 ").arg(i + 1);
        m_confCaption[i]->setAccessibleName(folder + QStringLiteral("caption"));
        m_confList[i]->setAccessibleName(folder + QStringLiteral("links"));
        m_confName[i]->setAccessibleName(folder + QStringLiteral("link name"));
        m_confUrl[i]->setAccessibleName(folder + QStringLiteral("link URL"));
    }
    m_delBtn = addButton(f, QStringLiteral("DelBtn"), QStringLiteral("Delete"), twipsRect(2760, 1080, 735, 315));
    m_chgBtn = addButton(f, QStringLiteral("ChgBtn"), QStringLiteral("Change"), twipsRect(2760, 1680, 735, 315));
    m_addBtn = addButton(f, QStringLiteral("AddBtn"), QStringLiteral("Add"), twipsRect(2760, 2280, 735, 315));
}

// Keeps the records as read in m_seen, the baseline that offerLinksAddedSince compares the file
// with at Save. The lists are appended to and not emptied first, so a second call would show every
// link twice.
void ConfZop::loadFolders() {
    for (int n = 1; n <= FolderCount; ++n)
        showText(m_confCaption[n - 1], QString::fromStdString(ReadFolderCaption(n)));
    for (int n = 1; n <= FolderCount; ++n) {
        QListWidget* list = m_confList[n - 1];
        m_seen[n - 1] = ReadFolderRecords(n);
        for (const std::string& record : m_seen[n - 1])
            list->addItem(QString::fromStdString(record));
        // Selecting fills the panel and empties the other one, so the last non-empty folder ends up shown.
        if (list->count() > 0)
            list->setCurrentRow(0);
    }
}

void ConfZop::appendLinkRecord(int n, const QString& record) {
    // Before the first load the lists are still to be filled from the settings file, so a link
    // already stored there would end up in its list twice.
    if (!m_loaded || n < 1 || n > FolderCount)
        return;
    m_confList[n - 1]->addItem(record);
    // Counting the record as seen keeps the next Save from asking about it as a link added behind
    // the dialog.
    m_seen[n - 1].push_back(record.toStdString());
}

// Finds links that reached the settings file without passing through this dialog, by taking the
// records in m_seen away from those now in the file. Links the user deleted or changed here are
// still in m_seen, so they are not offered again.
void ConfZop::offerLinksAddedSince(int n, const QString& caption) {
    // A multiset, because equal records count separately: with A once in m_seen and twice in the
    // file, the first A uses up the seen one and the second is reported as added.
    std::multiset<std::string> seen(m_seen[n - 1].begin(), m_seen[n - 1].end());
    QStringList added;
    for (const std::string& record : ReadFolderRecords(n)) {
        if (const auto it = seen.find(record); it != seen.end())
            seen.erase(it);
        else if (!record.empty())
            added << QString::fromStdString(record);
    }
    if (added.isEmpty())
        return;
    QString text =
        QStringLiteral("Since this dialog was opened, %1 added to \"%2\" in the settings file:")
            .arg(added.size() == 1 ? QStringLiteral("1 link was") : QStringLiteral("%1 links were").arg(added.size()),
                 caption);
    for (qsizetype i = 0; i < added.size() && i < ListedAdded; ++i)
        text += QLatin1Char('\r') + QString::fromStdString(LinkRecord::name(added[i].toStdString()));
    // With 12 added links, the loop has named 10 and this line says "and 2 more."
    if (added.size() > ListedAdded)
        text += QStringLiteral("\rand %1 more.").arg(added.size() - ListedAdded);
    // Accepted links go to the end of the list, even past MaxEntries. After a No they stay out of
    // it, and the store that follows in saveFolders replaces the folder without them.
    if (MessageBox::confirm(this, text + QStringLiteral("\rKeep them?")))
        m_confList[n - 1]->addItems(added);
}

// Each folder is stored on its own, so a failure is noted in failed and the loop goes on to the
// next one.
void ConfZop::saveFolders(QStringList& failed) {
    for (int n = 1; n <= FolderCount; ++n) {
        QString cap = m_confCaption[n - 1]->text();
        // An emptied caption falls back to the folder's default, which is then shown, stored and
        // used in any failure text.
        if (cap.isEmpty())
            cap = QString::fromStdString(DefaultFolderCaption(n));
        m_agent.setFolderCaption(n, cap);

        // Every item is stored, also past the limit of a hand-filled folder, and stale keys above the count go:
        // a Delete in an over-full list would otherwise leave a duplicate and drop a link.
        offerLinksAddedSince(n, cap);
        const QListWidget* list = m_confList[n - 1];
        std::vector<std::string> records;
        for (int k = 0; k < list->count(); ++k)
            records.push_back(list->item(k)->text().toStdString());
        // The baseline moves only after a successful store; until then m_seen still describes what
        // was last known to be in the file.
        if (StoreFolder(n, cap.toStdString(), records))
            m_seen[n - 1] = records;
        else
            failed << QStringLiteral("Folder \"%1\"").arg(cap);
    }
    m_agent.reloadFolderLists();
}

// With no current item, or an empty one, this panel's fields stay as they are, but the other panel
// is still emptied. That leaves one panel at a time for the buttons to act on.
void ConfZop::ConfList_Click(int Index) {
    const QListWidgetItem* item = m_confList[Index]->currentItem();
    const std::string record = item ? item->text().toStdString() : std::string();
    if (!record.empty()) {
        // A record without a comma is a link whose name and URL are both the whole text.
        showText(m_confName[Index], QString::fromStdString(LinkRecord::name(record)));
        showText(m_confUrl[Index], QString::fromStdString(LinkRecord::url(record)));
    }
    // Works for exactly two folders: 0 gives 1 and 1 gives 0.
    const int other = 1 - Index;
    clearSelection(other);
    clearPanel(other);
}

// The new link goes only into the list; the settings file is written at Save. The limit is checked
// before the fields are read, so a full folder is reported first.
void ConfZop::AddBtn_Click() {
    const int i = panelByName();
    if (i < 0)
        return;
    QListWidget* list = m_confList[i];
    if (list->count() >= MaxEntries) {
        MessageBox::inform(this, FullText);
        return;
    }
    const std::optional<QString> made = typedRecord(i);
    if (!made)
        return;
    const QString& rec = *made;
    if (!MessageBox::confirm(this, ConfirmText + QLatin1Char('\r') + QStringLiteral("Add: ") + rec))
        return;
    list->addItem(rec);
    clearPanel(i);
}

// Needs both a filled name field and a selected link in the same panel. The limit plays no part,
// as the number of links stays the same.
void ConfZop::ChgBtn_Click() {
    const int i = panelByName();
    if (i < 0)
        return;
    QListWidget* list = m_confList[i];
    const int k = list->currentRow();
    if (k < 0)
        return;
    const std::optional<QString> made = typedRecord(i);
    if (!made)
        return;
    const QString& rec = *made;
    if (!MessageBox::confirm(this, ConfirmText + QStringLiteral("\rChange: ") + list->item(k)->text() +
                                       QStringLiteral("\r to:\r") + rec))
        return;
    {
        // Taking the current item out makes a neighbour current. Unblocked, that change would act
        // like a click and fill the fields with the neighbour's link.
        const QSignalBlocker block(list);
        // takeItem hands the item over to the caller, so it has to be deleted here. Inserting at k
        // again keeps the link's place in the folder.
        delete list->takeItem(k);
        list->insertItem(k, rec);
    }
    clearSelection(i);
    clearPanel(i);
}

void ConfZop::DelBtn_Click() {
    const int i = panelBySelection();
    if (i < 0)
        return;
    QListWidget* list = m_confList[i];
    // panelBySelection has already found a current row in this list, so k is valid and item(k) is
    // not null.
    const int k = list->currentRow();
    if (!MessageBox::confirm(this,
                             ConfirmText + QStringLiteral("\rDelete: ") + list->item(k)->text() + QStringLiteral(" ?")))
        return;
    {
        const QSignalBlocker block(list);
        delete list->takeItem(k);
    }
    // Removing the item can leave its neighbour current; without this, a second press of Delete
    // would go for that link.
    clearSelection(i);
    clearPanel(i);
}

// Tells the user about a failure itself, so callers just return on nullopt.
std::optional<QString> ConfZop::typedRecord(int i) {
    const auto record = LinkRecord::make(m_confName[i]->text().toStdString(), m_confUrl[i]->text().toStdString());
    if (!record) {
        MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored."));
        return std::nullopt;
    }
    return QString::fromStdString(*record);
}

int ConfZop::panelByName() const {
    // Runs from the last panel down, so with both names filled the result is 1. A name of spaces
    // alone counts as filled.
    for (int i = FolderCount - 1; i >= 0; --i) {
        if (!m_confName[i]->text().isEmpty())
            return i;
    }
    return -1;
}

int ConfZop::panelBySelection() const {
    // Tests the current row rather than the highlight, which is why clearSelection has to reset
    // both.
    for (int i = FolderCount - 1; i >= 0; --i) {
        if (m_confList[i]->currentRow() >= 0)
            return i;
    }
    return -1;
}

void ConfZop::clearPanel(int i) {
    m_confName[i]->clear();
    m_confUrl[i]->clear();
}

void ConfZop::clearSelection(int i) {
    // Blocked so that clearing one list does not run ConfList_Click for it, which would empty the
    // panel just filled in the other. The view still repaints, because the list's model and
    // selection model are not blocked.
    const QSignalBlocker block(m_confList[i]);
    m_confList[i]->setCurrentRow(-1);
    m_confList[i]->clearSelection();
}
