// Start-up and shut-down of the agent window, and what the dialogs may change in it.
#include "zop_form.h"

#include "browser/browser_detect.h"
#include "folders/folder_store.h"
#include "link_label.h"
#include "settings/grab_time.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"
#include "starter_file.h"
#include "ui/platform/message_box.h"
#include "ui/platform/pictures.h"
#include "ui/platform/topmost.h"
#include "ui/platform/twips.h"

#include "ui/dialogs/conf_zop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int DesignLeft = 3210;
constexpr int DesignTop = 2160;

QString readZop(const char* key) {
    return QString::fromStdString(ReadIniString(SettingsFile, "ZOP", key));
}

// A saved position is only worth restoring when enough of the window would land on a screen to grab it again.
bool onSomeScreen(const QRect& frame) {
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const QRect visible = screen->geometry().intersected(frame);
        if (visible.width() >= 16 && visible.height() >= 16)
            return true;
    }
    return false;
}

} // namespace

ZopForm::ZopForm(TransportFactory factory, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_factory(std::move(factory)), m_detectBrowser([] { return DetectBrowserSetting(); }) {
    setObjectName(QStringLiteral("ZopForm"));
    setWindowIcon(pictureIcon(QStringLiteral("icon")));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    grey.setColor(QPalette::Button, QColor(192, 192, 192));
    setPalette(grey);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    setFont(bold);

    move(twipsPoint(DesignLeft, DesignTop));
    resize(twipsSize(5520, 1800));

    buildToolbar();
    buildRooms();
    buildMonitor();
    buildSession();
    wireHandlers();
    wireFolderLinks();
}

ZopForm::~ZopForm() = default;

bool ZopForm::Form_Load() {
    // A first start installs the starter file, so the agent also starts from the desktop's menu.
    const StarterInstall starter = InstallStarterFile(m_detectBrowser);
    if (starter.outcome == StarterInstall::Outcome::Failed)
        return fatalStart(starter.path, starter.error);

    // 1-2: shared values. The optional keys let an installation point the agent at its own services.
    const QString searchUrl = readZop("SearchURL");
    SearchUrlPrefix = searchUrl.isEmpty() ? QString::fromLatin1(DefaultSearchUrlPrefix) : searchUrl;
    const QString homeUrl = readZop("HomeURL");
    m_ownStartPage = homeUrl.isEmpty() && !startPagePath().isEmpty();
    HomeUrl = !homeUrl.isEmpty() ? homeUrl
              : m_ownStartPage   ? QUrl::fromLocalFile(startPagePath()).toString()
                                 : QString::fromLatin1(DefaultHomeUrl);
    m_browserLink = readZop("BrowserLink");

    // 3-6. The window is placed before its native window exists: created first, it would get static gravity, and
    // a window manager would put the client area where the frame was saved, moving it at every restart.
    SkipLayout = false;
    restorePosition();
    MainWindowHandle = winId();
    setTopmost(this, true);
    setGrabSeconds(GrabSecondsFromText(ReadIniString(SettingsFile, "ZOP", "GrabTime")));

    // 7-8: a file without a name is not one the agent can run on; leave it as it is.
    const QString name = readZop("MyName");
    if (name.isEmpty())
        return fatalStart(starter.path, QStringLiteral("it holds no \"MyName\""));
    setAgentName(name);

    // 9.
    LoadFolders();

    // 10-11.
    if (readZop("Netscape").isEmpty() && !m_quitRequested) {
        MessageBox::inform(this,
                           QStringLiteral("The first step in using Roamling is to configure the path to Netscape"));
        if (ConfZop* conf = ensureConfZop())
            showModal(conf, QPoint(1995, 1665));
    }
    const QString browserDir = readZop("Netscape");
    if (starter.outcome == StarterInstall::Outcome::Installed && !m_quitRequested)
        MessageBox::inform(this, QStringLiteral("Roamling drives a browser window of its own, with its own profile. "
                                                "Logins you make in that window are kept."));

    if (m_quitRequested)
        return false;

    // 12.
    NewsUrl = readZop("NewsURL");
    if (NewsUrl.isEmpty()) {
        NewsUrl = QString::fromLatin1(DefaultNewsUrl);
        WriteIni(SettingsFile, "ZOP", "NewsURL", NewsUrl.toStdString());
    }
    NewUrl = readZop("NewURL");
    if (NewUrl.isEmpty()) {
        NewUrl = QString::fromLatin1(DefaultNewUrl);
        WriteIni(SettingsFile, "ZOP", "NewURL", NewUrl.toStdString());
    }

    // 13.
    startBrowser(browserDir);
    return true;
}

bool ZopForm::fatalStart(const QString& path, const QString& reason) {
    const QString text = QStringLiteral("Please make sure ROAMLING.INI is in the Windows directory!");
    std::fprintf(stderr, "%s\nroamling: settings file %s: %s\n", qPrintable(text), qPrintable(path),
                 qPrintable(reason));
    MessageBox::inform(this, text);
    return false;
}

void ZopForm::Form_Unload() {
    WriteIni(SettingsFile, "ZOP", "Left", NumberText(toTwips(pos().x())));
    WriteIni(SettingsFile, "ZOP", "Top", NumberText(toTwips(pos().y())));
}

void ZopForm::bringToFront() {
    // A modal dialog keeps the window out of the topmost band until it closes; the dialog is what the user needs.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    if (!isVisible())
        return;
    if (isMinimized())
        showNormal();
    setTopmost(this, true);
    raise();
    activateWindow();
}

void ZopForm::closeForQuit() {
    // Hiding a dialog ends its loop, so the handler that opened it returns before the window closes.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible() && qobject_cast<QDialog*>(window))
            window->hide();
    }
    if (!isVisible()) {
        m_quitRequested = true;
        return;
    }
    close();
}

void ZopForm::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
    // A tool window does not end the application by itself, and a quit that first closes every window would stop
    // at a hidden dialog that refuses to close: end the loop directly. Only a running loop can be ended; outside
    // one the request would linger and cut the next loop short.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void ZopForm::restorePosition() {
    const int left = ReadIniInt(SettingsFile, "ZOP", "Left");
    const int top = ReadIniInt(SettingsFile, "ZOP", "Top");
    if (left == 0 || top == 0)
        return;
    const QRect frame(twipsPoint(left, top), twipsSize(5640, 2200));
    move(onSomeScreen(frame) ? twipsPoint(left, top) : twipsPoint(DesignLeft, DesignTop));
}

void ZopForm::startBrowser(const QString& browserDir) {
    if (browserDir.isEmpty() || !m_factory)
        return;
    m_transport = m_factory(browserDir, m_browserLink, this);
    // Links the browser refuses (mailto:) go to the desktop's handler for their scheme.
    if (m_transport)
        m_transport->setDesktopOpener([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    m_label1->endpoint().setTransport(m_transport.get());
    m_grabLabel->endpoint().setTransport(m_transport.get());
    wireBrowserLink();
}

ConfZop* ZopForm::ensureConfZop() {
    if (!m_confZop)
        m_confZop = new ConfZop(*this, this);
    return m_confZop;
}

void ZopForm::setAgentName(const QString& name) {
    setWindowTitle(QStringLiteral("Agent ") + name);
}

void ZopForm::setGrabSeconds(int seconds) {
    seconds = std::clamp(seconds, 0, MaxGrabSeconds);
    // An interval of 0 would fire on every pass of the event loop.
    if (seconds == 0) {
        m_grabTimer->stop();
        m_grabTimer->setInterval(0);
        return;
    }
    m_grabTimer->setInterval(seconds * 1000);
    // Paused watching keeps the new period for when it resumes.
    if (!m_watchPaused)
        m_grabTimer->start();
}
