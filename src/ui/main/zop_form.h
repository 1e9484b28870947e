#pragma once
// The agent window: a toolbar strip over the two folder tabs and the session list, always above other windows.
// Its handlers carry the names the rest of the program and the tests use; they are wired to Qt signals in
// wireHandlers(), one place for the whole window.

#include "browser/browser_start.h"
#include "browser/browser_transport.h"
#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/agent_window.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/zop_mail.h"
#include "ui/dialogs/zop_search.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class LinkLabel;
class PageIconCache;
class PageIcons;
class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

class ZopForm : public QWidget, public AgentWindow {
    Q_OBJECT
public:
    using TransportFactory =
        std::function<std::unique_ptr<BrowserTransport>(const QString& dir, const QString& linkMode, QObject* parent)>;

    explicit ZopForm(TransportFactory factory = StartBrowser, QWidget* parent = nullptr);
    ~ZopForm() override;

    // Start-up. False on the fatal path (no agent name): nothing was written and the window must not be shown.
    bool Form_Load();
    // Saves the window position; runs when the window closes.
    void Form_Unload();
    // A later start asked for the agent: its open dialog, or the window itself back in the topmost band, comes to
    // the front. Before the window is first shown it shows itself in its own time.
    void bringToFront();

    // Toolbar.
    void FavBtn_Click();
    void NewBtn_Click();
    void NewsBtn_Click();
    void SearchBtn_Click();
    void SSCommand4_Click();
    void ToolbarBtn_Click();
    void FullScreenBtn_Click();
    void ZopBtn_Click();
    void SSCommand2_Click();
    void AboutBtn_Click();
    void SSCommand1_Click();
    void Form_Resize();

    // Tabs and lists.
    void AddBtn_Click(int Index);
    void EntryList_DblClick(int Index);
    void ZopRooms_Click(int PreviousTab);

    // Page monitor.
    void GrabTimer_Timer();
    void GrabLabel_Change();
    void RequestWindowInfo();

    // The session list: its newest entries are kept, the oldest dropped as new ones come.
    static constexpr int SessionCapacity = 1000;
    // Paused watching sends no requests; the configured period stays and a new start watches again.
    void setWatchingPaused(bool paused);
    bool watchingPaused() const { return m_watchPaused; }
    // Empties the session list and forgets the icons of sites no folder link needs.
    void clearSessionList();
    // Page icons by site: the browser link stores what it reads, the lists show them.
    PageIconCache* pageIconCache() const { return m_pageIconCache; }

    // AgentWindow.
    void setAgentName(const QString& name) override;
    void setFolderCaption(int n, const QString& caption) override;
    void reloadFolderLists() override;
    void setGrabSeconds(int seconds) override;
    void OpenUrl(const QString& url) override;
    QString searchUrlPrefix() const override { return SearchUrlPrefix; }
    QString homeUrl() const override { return HomeUrl; }

    // Runs dialog modally outside the topmost band, at posTwips when given; returns exec()'s result.
    int showModal(QDialog* dialog, std::optional<QPoint> posTwips = std::nullopt);

    // The browser link in use, nullptr when no browser was started.
    BrowserTransport* transport() const { return m_transport.get(); }
    ConfZop* confZop() const { return m_confZop; }

    // Shared values, set once by Form_Load (SkipLayout and LastWindowInfo change while the window runs).
    QString SearchUrlPrefix;
    QString HomeUrl;
    QString NewsUrl;
    QString NewUrl;
    bool SkipLayout = false;
    QString LastWindowInfo;
    WId MainWindowHandle = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildRooms();
    void buildMonitor();
    void buildSession();
    void dropOldestSessionEntries();
    void wireHandlers();
    void showRoomControls(int tab);
    void LoadFolders();
    void restorePosition();
    void startBrowser(const QString& browserDir);
    void setOuterHeight(int outerTwips);
    ConfZop* ensureConfZop();

    TransportFactory m_factory;
    std::unique_ptr<BrowserTransport> m_transport;
    QString m_browserLink;
    int m_currentTab = 2;
    bool m_inFormResize = false;

    QFrame* m_zopPanel = nullptr;
    QToolButton* m_favBtn = nullptr;
    QToolButton* m_newBtn = nullptr;
    QToolButton* m_newsBtn = nullptr;
    QToolButton* m_searchBtn = nullptr;
    QToolButton* m_mailBtn = nullptr;
    QToolButton* m_toolbarBtn = nullptr;
    QToolButton* m_fullScreenBtn = nullptr;
    QToolButton* m_zopBtn = nullptr;
    QToolButton* m_confBtn = nullptr;
    QToolButton* m_aboutBtn = nullptr;
    QToolButton* m_helpBtn = nullptr;

    QTabWidget* m_zopRooms = nullptr;
    std::array<QListWidget*, 2> m_entryList{};
    std::array<QPushButton*, 2> m_addBtn{};
    QListWidget* m_grabList = nullptr;
    QLabel* m_urlEcho = nullptr;
    LinkLabel* m_grabLabel = nullptr;
    LinkLabel* m_label1 = nullptr;
    QTimer* m_grabTimer = nullptr;
    bool m_watchPaused = false;
    QAction* m_pauseAction = nullptr;
    QAction* m_resumeAction = nullptr;
    QAction* m_clearAction = nullptr;
    PageIconCache* m_pageIconCache = nullptr;
    PageIcons* m_pageIcons = nullptr;

    QPointer<ConfZop> m_confZop;
    QPointer<ZopSearch> m_zopSearch;
    QPointer<ZopMail> m_zopMail;
    QPointer<HelpFrm> m_helpFrm;
    QPointer<AboutZop> m_aboutZop;
};
