#pragma once
// The agent window: a toolbar strip over the two folder tabs and the session list, always above other windows.
// Its handlers carry the names the rest of the program uses; they are private, wired to Qt signals in
// wireHandlers(), one place for the whole window, so the window is driven only through its controls.

#include "browser/browser_start.h"
#include "browser/browser_transport.h"
#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/agent_window.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/link_choice.h"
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
#include <string>
#include <vector>

class FolderList;
class LinkLabel;
class SessionList;
class PageIconCache;
class PageIcons;
struct DraggedLink;
struct ImportedLink;
class QFileSystemWatcher;
class QFrame;
class QLabel;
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
    // What a first start puts into "Netscape" (the default asks the desktop and looks for the usual browsers).
    void setBrowserDetector(std::function<QString()> detector) { m_detectBrowser = std::move(detector); }
    // What sets the extension up for this user when the first start or the configuration dialog chooses it.
    void setExtensionInstaller(LinkChoice::Installer installer) { m_installExtension = std::move(installer); }
    ~ZopForm() override;

    // Start-up. False on the fatal path (no agent name): nothing was written and the window must not be shown.
    bool Form_Load();
    // Saves the window position; runs when the window closes.
    void Form_Unload();
    // A later start asked for the agent: its open dialog, or the window itself back in the topmost band, comes to
    // the front. Before the window is first shown it shows itself in its own time.
    void bringToFront();
    // A quit signal or the session's end: open dialogs and message boxes close, then the window closes as by its
    // title bar (position saved). During start-up it ends the start instead, before the window is shown.
    void closeForQuit();
    bool quitRequested() const { return m_quitRequested; }

    // AgentWindow.
    void setAgentName(const QString& name) override;
    void setFolderCaption(int n, const QString& caption) override;
    void reloadFolderLists() override;
    // Another process appended links to the folders in the settings file: the lists show them, and a loaded
    // configuration dialog gets them too, so its next Save keeps them.
    void foldersChangedOutside();
    void setGrabSeconds(int seconds) override;
    void OpenUrl(const QString& url) override;
    QString searchUrlPrefix() const override { return SearchUrlPrefix; }
    QString homeUrl() const override { return HomeUrl; }

    // The agent's own start page, shown by the Home button when no "HomeURL" is set; written at each click.
    static QString startPagePath();

    // Paused watching sends no requests; the configured period stays and a new start watches again.
    bool watchingPaused() const { return m_watchPaused; }
    // Page icons by site: the browser link stores what it reads, the lists show them.
    PageIconCache* pageIconCache() const { return m_pageIconCache; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Toolbar, left to right.
    void FavBtn_Click();
    void NewBtn_Click();
    void NewsBtn_Click();
    void SearchBtn_Click();
    // The envelope button: the mail dialog (ZopMail).
    void SSCommand4_Click();
    void ToolbarBtn_Click();
    void FullScreenBtn_Click();
    void ZopBtn_Click();
    // The spanner button: the configuration dialog (ConfZop).
    void SSCommand2_Click();
    void AboutBtn_Click();
    // The question-mark button: the help screen (HelpFrm).
    void SSCommand1_Click();
    void Form_Resize();

    // Tabs and lists.
    void AddBtn_Click(int Index);
    void EntryList_DblClick(int Index);
    void ZopRooms_Click(int PreviousTab);

    // Folder lists' menu: a whole folder as tabs, bookmark files in and out.
    void OpenAll_Click(int Index);
    void ImportBookmarks_Click(int Index);
    void ExportBookmarks_Click();

    // Page monitor.
    void GrabTimer_Timer();
    void GrabLabel_Change();
    void RequestWindowInfo();
    // A double click or Return on a session entry: the browser's tab that still shows the page comes to the front,
    // else the tab on show opens it.
    void GrabList_DblClick();
    // The session list's menu: paused watching sends no requests, the configured period stays and a new start
    // watches again; clearing empties the list and forgets the icons of sites no folder link needs.
    void setWatchingPaused(bool paused);
    void clearSessionList();

    // Writes the Home button's own page afresh; false when it could not be written.
    bool writeStartPage();

    // Runs handler, one that shows a dialog modally, once the current event has been answered. A press that comes
    // while a dialog is pending or open brings that dialog forward instead.
    void deferDialog(void (ZopForm::*handler)());
    // Runs dialog modally outside the topmost band, at posTwips when given; returns exec()'s result.
    int showModal(QDialog* dialog, std::optional<QPoint> posTwips = std::nullopt);
    // Adds links dropped on a folder list or tab to folder n as an add button adds, with its messages.
    void addDroppedLinks(int n, const std::vector<DraggedLink>& links);
    // Shows what the settings file says once it changed behind the agent; the first LoadFolders starts watching.
    void settingsFileChanged();

    void buildToolbar();
    void buildRooms();
    void buildMonitor();
    void buildSession();
    void wireBrowserLink();
    void wireHandlers();
    void wireTabDrops();
    // Shows folder n as records (the file's), and hands a loaded configuration dialog the records beyond what the
    // list showed, so its next Save keeps them.
    void showFolder(int n, const std::vector<std::string>& records);
    void showRoomControls(int tab);
    void LoadFolders();
    void watchSettingsFile();
    void restorePosition();
    void startBrowser(const QString& browserDir);
    void refreshBrowserSetting();
    void setOuterHeight(int outerTwips);
    ConfZop* ensureConfZop();

    bool fatalStart(const QString& path, const QString& reason);

    // Shared values, set once by Form_Load (SkipLayout and LastWindowInfo change while the window runs).
    QString SearchUrlPrefix;
    QString HomeUrl;
    QString NewsUrl;
    QString NewUrl;
    bool SkipLayout = false;
    QString LastWindowInfo;
    WId MainWindowHandle = 0;

    TransportFactory m_factory;
    std::function<QString()> m_detectBrowser;
    LinkChoice::Installer m_installExtension = InstallExtensionForThisUser;
    bool m_ownStartPage = false;
    bool m_quitRequested = false;
    std::unique_ptr<BrowserTransport> m_transport;
    QString m_browserLink;
    int m_currentTab = 2;
    bool m_inFormResize = false;
    bool m_dialogPending = false;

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
    std::array<FolderList*, 2> m_entryList{};
    std::array<QPushButton*, 2> m_addBtn{};
    SessionList* m_grabList = nullptr;
    QLabel* m_urlEcho = nullptr;
    LinkLabel* m_grabLabel = nullptr;
    LinkLabel* m_label1 = nullptr;
    QTimer* m_grabTimer = nullptr;
    bool m_watchPaused = false;
    PageIconCache* m_pageIconCache = nullptr;
    PageIcons* m_pageIcons = nullptr;

    QFileSystemWatcher* m_settingsWatch = nullptr;
    QTimer* m_settingsSettle = nullptr;
    QString m_settingsStamp;

    QPointer<ConfZop> m_confZop;
    QPointer<ZopSearch> m_zopSearch;
    QPointer<ZopMail> m_zopMail;
    QPointer<HelpFrm> m_helpFrm;
    QPointer<AboutZop> m_aboutZop;
};
