// Every signal of the window meets its handler here.
#include "zop_form.h"

#include "folder_list.h"
#include "link_label.h"
#include "session_list.h"
#include "ui/dialogs/conf_zop.h"

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

void ZopForm::wireHandlers() {
    connect(m_favBtn, &QToolButton::clicked, this, &ZopForm::FavBtn_Click);
    connect(m_newBtn, &QToolButton::clicked, this, &ZopForm::NewBtn_Click);
    connect(m_newsBtn, &QToolButton::clicked, this, &ZopForm::NewsBtn_Click);
    connect(m_toolbarBtn, &QToolButton::clicked, this, &ZopForm::ToolbarBtn_Click);
    connect(m_fullScreenBtn, &QToolButton::clicked, this, &ZopForm::FullScreenBtn_Click);
    connect(m_zopBtn, &QToolButton::clicked, this, &ZopForm::ZopBtn_Click);
    // A press must return before the dialog's loop runs: a screen reader's press waits for its answer.
    connect(m_searchBtn, &QToolButton::clicked, this, [this] { deferDialog(&ZopForm::SearchBtn_Click); });
    connect(m_mailBtn, &QToolButton::clicked, this, [this] { deferDialog(&ZopForm::SSCommand4_Click); });
    connect(m_confBtn, &QToolButton::clicked, this, [this] { deferDialog(&ZopForm::SSCommand2_Click); });
    connect(m_aboutBtn, &QToolButton::clicked, this, [this] { deferDialog(&ZopForm::AboutBtn_Click); });
    connect(m_helpBtn, &QToolButton::clicked, this, [this] { deferDialog(&ZopForm::SSCommand1_Click); });

    for (int i = 0; i < static_cast<int>(m_addBtn.size()); ++i) {
        connect(m_addBtn[i], &QPushButton::clicked, this, [this, i] { AddBtn_Click(i); });
        // Activation is the double click, Return or Enter, or whatever else the platform binds to opening.
        connect(m_entryList[i], &QListWidget::itemActivated, this, [this, i] { EntryList_DblClick(i); });
        connect(m_entryList[i], &FolderList::openAllRequested, this, [this, i] { OpenAll_Click(i); });
        connect(m_entryList[i], &FolderList::importRequested, this, [this, i] { ImportBookmarks_Click(i); });
        connect(m_entryList[i], &FolderList::exportRequested, this, &ZopForm::ExportBookmarks_Click);
        connect(m_entryList[i], &FolderList::linksDropped, this,
                [this, i](const std::vector<DraggedLink>& links) { addDroppedLinks(i + 1, links); });
        // A later Save in a loaded configuration dialog writes its own lists: they get what came since.
        connect(m_entryList[i], &FolderList::recordsArriving, this,
                [this](int n, const std::vector<std::string>& records) {
                    if (m_confZop && m_confZop->isLoaded())
                        for (const std::string& record : records)
                            m_confZop->appendLinkRecord(n, QString::fromStdString(record));
                });
    }
    connect(m_zopRooms, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = m_currentTab;
        m_currentTab = index;
        showRoomControls(index);
        ZopRooms_Click(previous);
    });

    connect(m_grabList, &QListWidget::itemActivated, this, &ZopForm::GrabList_DblClick);
    connect(m_grabTimer, &QTimer::timeout, this, &ZopForm::GrabTimer_Timer);
    connect(m_grabLabel, &LinkLabel::Change, this, &ZopForm::GrabLabel_Change);
    connect(m_grabList, &SessionList::pauseRequested, this, &ZopForm::setWatchingPaused);
    connect(m_grabList, &SessionList::clearRequested, this, &ZopForm::clearSessionList);
    wireTabDrops();
}
