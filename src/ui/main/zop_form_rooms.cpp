// The folder tabs with their lists, the session tab and its add buttons.
#include "zop_form.h"

#include "folder_list.h"
#include "session_list.h"

#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/platform/accessible_tree.h"
#include "ui/platform/message_box.h"
#include "ui/widgets/twips.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>

namespace {

constexpr int SessionTab = 2;

} // namespace

// The controls are children of the tab control itself, placed in twips from its outer corner (tab bar included),
// and shown with their tab; the tab pages stay empty.
void ZopForm::buildRooms() {
    m_zopRooms = new QTabWidget(this);
    m_zopRooms->setObjectName(QStringLiteral("ZopRooms"));
    m_zopRooms->setGeometry(twipsRect(0, 540, 5475, 1215));
    for (int n = 1; n <= FolderCount; ++n)
        m_zopRooms->addTab(new QWidget, QString::fromStdString(DefaultFolderCaption(n)));
    m_zopRooms->addTab(new QWidget, QStringLiteral("Session"));
    m_zopRooms->setCurrentIndex(SessionTab);

    for (int i = 0; i < FolderCount; ++i)
        m_entryList[i] = new FolderList(i, m_zopRooms);
    m_grabList = new SessionList(m_zopRooms);
    for (int i = 0; i < FolderCount; ++i) {
        m_addBtn[i] = new QPushButton(m_zopRooms);
        m_addBtn[i]->setObjectName(QStringLiteral("AddBtn(%1)").arg(i));
        m_addBtn[i]->setGeometry(twipsRect(4200, 420 + 360 * i, 1095, 255));
    }
    // Names for screen readers; the folder controls take theirs from the folder captions.
    m_zopRooms->setAccessibleName(tr("Folders and session"));
    for (int n = 1; n <= FolderCount; ++n)
        setFolderCaption(n, QString::fromStdString(DefaultFolderCaption(n)));

    m_urlEcho = new QLabel(QStringLiteral("Label2"), m_zopRooms);
    m_urlEcho->setObjectName(QStringLiteral("URLEcho"));
    m_urlEcho->setGeometry(twipsRect(360, 600, 2832, 372));
    m_urlEcho->lower();
    // It lies under the session list and says nothing.
    hideFromAccessibility(m_urlEcho);

    showRoomControls(SessionTab);
}

void ZopForm::showRoomControls(int tab) {
    m_entryList[0]->setVisible(tab == 0);
    m_entryList[1]->setVisible(tab == 1);
    for (QWidget* w : {static_cast<QWidget*>(m_grabList), static_cast<QWidget*>(m_addBtn[0]),
                       static_cast<QWidget*>(m_addBtn[1]), static_cast<QWidget*>(m_urlEcho)})
        w->setVisible(tab == SessionTab);
}

void ZopForm::LoadFolders() {
    for (int n = 1; n <= FolderCount; ++n)
        setFolderCaption(n, QString::fromStdString(ReadFolderCaption(n)));
    reloadFolderLists();
    watchSettingsFile();
}

void ZopForm::setFolderCaption(int n, const QString& caption) {
    if (n < 1 || n > FolderCount)
        return;
    m_zopRooms->setTabText(n - 1, caption);
    // A centred caption too wide for the button would lose both its ends: shorten it at the end instead.
    QPushButton* button = m_addBtn[n - 1];
    QStyleOptionButton option;
    option.initFrom(button);
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    button->setText(button->fontMetrics().elidedText(QStringLiteral("-> ") + caption, Qt::ElideRight, room));
    // The button is narrow; a long caption stays readable on hover.
    m_addBtn[n - 1]->setToolTip(caption);
    m_addBtn[n - 1]->setAccessibleName(tr("Add to %1").arg(caption));
    m_entryList[n - 1]->setCaption(caption);
}

void ZopForm::reloadFolderLists() {
    for (FolderList* list : m_entryList)
        list->reload();
}

void ZopForm::showFolder(int n, const std::vector<std::string>& records) {
    m_entryList[n - 1]->showRecords(records);
}

void ZopForm::AddBtn_Click(int Index) {
    if (Index < 0 || Index >= FolderCount)
        return;
    if (m_grabList->currentRow() < 0) {
        MessageBox::inform(this, QStringLiteral("Please select an entry from the list"));
        return;
    }
    if (m_entryList[Index]->count() >= MaxEntries) {
        MessageBox::inform(this, QStringLiteral("Sorry, this list is full."));
        return;
    }
    const std::string shown = m_grabList->currentRecord().toStdString();
    const auto made = LinkRecord::make(LinkRecord::name(shown), LinkRecord::url(shown));
    const FolderAppend result = made ? m_entryList[Index]->store({*made}) : FolderAppend{};
    if (result.stored && result.added == 0) {
        MessageBox::inform(this, QStringLiteral("Sorry, this list is full."));
        return;
    }
    if (!result.stored) {
        MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored."));
        return;
    }
    MessageBox::inform(this, QStringLiteral("OK. Entry added to list!"));
}

void ZopForm::EntryList_DblClick(int Index) {
    if (Index < 0 || Index >= FolderCount)
        return;
    const int row = m_entryList[Index]->currentRow();
    if (row < 0)
        return;
    // Read afresh: the file may have been edited since the list was filled.
    OpenUrl(QString::fromStdString(m_entryList[Index]->url(row)));
}

void ZopForm::ZopRooms_Click(int PreviousTab) {
    Q_UNUSED(PreviousTab)
    // Showing the session tab picks the newest page, so an add button works without a click in the list first.
    if (m_zopRooms->currentIndex() == SessionTab && m_grabList->count() > 0 && m_grabList->currentRow() < 0)
        m_grabList->setCurrentRow(0);
}
