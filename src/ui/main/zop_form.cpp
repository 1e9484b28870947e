// Start-up and shut-down of the agent window, and what the dialogs may change in it.
#include "zop_form.h"

#include "browser/browser_detect.h"
#include "folders/folder_store.h"
#include "link_label.h"
#include "settings/grab_time.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "starter_file.h"
#include "ui/platform/logging.h"
#include "ui/platform/message_box.h"
#include "ui/platform/topmost.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/pictures.h"
#include "ui/widgets/twips.h"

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

QString readSetting(Key key) {
    return QString::fromStdString(ReadSetting(key));
}

// Where the window opens when no position is stored: the defaults of "Left" and "Top".
QPoint defaultPosition() {
    return twipsPoint(DefaultSettingInt(Key::Left), DefaultSettingInt(Key::Top));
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
    applyClassicLook(this);

    move(defaultPosition());
    resize(twipsSize(5520, 1800));

    buildToolbar();
    buildRooms();
    buildMonitor();
    buildSession();
    wireHandlers();
}

ZopForm::~ZopForm() = default;

bool ZopForm::Form_Load() {
    // A first start installs the starter file, so the agent also starts from the desktop's menu.
    const StarterInstall starter = InstallStarterFile(m_detectBrowser);
    if (starter.outcome == StarterInstall::Outcome::Failed)
        return fatalStart(starter.path, starter.error);
    // One parse of the file answers the start's reads.
    const SettingsReadScope reads(SettingsFile);

    // The services the buttons open. The optional keys let an installation point the agent at its own; without
    // "HomeURL" the Home button shows the agent's own start page.
    SearchUrlPrefix = readSetting(Key::SearchURL);
    const QString homeUrl = QString::fromStdString(ReadStoredSetting(Key::HomeURL));
    m_ownStartPage = homeUrl.isEmpty() && !startPagePath().isEmpty();
    HomeUrl = !homeUrl.isEmpty() ? homeUrl
              : m_ownStartPage   ? QUrl::fromLocalFile(startPagePath()).toString()
                                 : readSetting(Key::HomeURL);
    m_browserLink = readSetting(Key::BrowserLink);

    // Position, topmost band and monitor interval. The window is placed before its native window exists: created
    // first, it would get static gravity, and a window manager would put the client area where the frame was
    // saved, moving it at every restart. The band comes before it too: a native window made without it is made
    // again at the first show, with every round trip to the X server that costs.
    SkipLayout = false;
    restorePosition();
    setTopmost(this, true);
    MainWindowHandle = winId();
    setGrabSeconds(GrabSecondsFromText(ReadSetting(Key::GrabTime)));

    // A file without a name is not one the agent can run on; leave it as it is. (Read as stored: the key's
    // default is for the configuration dialog, not a sign of a usable file.)
    const QString name = QString::fromStdString(ReadStoredSetting(Key::MyName));
    if (name.isEmpty())
        return fatalStart(starter.path, QStringLiteral("it holds no \"MyName\""));
    setAgentName(name);

    // The folder tabs and their lists.
    LoadFolders();

    // Without a browser directory the configuration dialog comes first; the user may still leave it empty.
    if (starter.outcome != StarterInstall::Outcome::Installed)
        refreshBrowserSetting();
    if (readSetting(Key::Netscape).isEmpty() && !m_quitRequested) {
        qCInfo(lcUi, "no browser found: asking for its directory");
        MessageBox::inform(this,
                           QStringLiteral("The first step in using Roamling is to configure the path to Netscape"));
        ConfZop* conf = m_quitRequested ? nullptr : ensureConfZop();
        if (conf)
            showModal(conf, QPoint(1995, 1665));
    }
    const QString browserDir = readSetting(Key::Netscape);
    // A first start asks which browser to work with. A quit while it asks hides it: no answer, no start.
    if (starter.outcome == StarterInstall::Outcome::Installed && !m_quitRequested) {
        LinkChoice choice(m_installExtension, this);
        showModal(&choice);
        if (!choice.choice().isEmpty())
            m_browserLink = choice.choice();
    }

    if (m_quitRequested)
        return false;

    // The news and new-sites addresses are written into the file when it holds none, so the user can find and
    // change them there; a failed write still leaves the defaults in use.
    StoreMissingDefaults();
    NewsUrl = readSetting(Key::NewsURL);
    NewUrl = readSetting(Key::NewURL);

    startBrowser(browserDir);
    return true;
}

void ZopForm::refreshBrowserSetting() {
    // A browser installed after the first start, or moved since, is found again before the user is asked. A write
    // that fails is said on standard error and the next start looks again.
    const QString found = RedetectedBrowser(readSetting(Key::Netscape), m_detectBrowser);
    if (!found.isEmpty())
        WriteSetting(Key::Netscape, found.toStdString());
}

bool ZopForm::fatalStart(const QString& path, const QString& reason) {
    const QString text = QStringLiteral("Please make sure ROAMLING.INI is in the Windows directory!");
    std::fprintf(stderr, "%s\nroamling: settings file %s: %s\n", qPrintable(text), qPrintable(path),
                 qPrintable(reason));
    MessageBox::inform(this, text);
    return false;
}

void ZopForm::Form_Unload() {
    // Wayland tells no client where its window is: what Qt reports there is no place, and restored under X11 it
    // would put the title bar off the screen.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    WriteSetting(Key::Left, toTwips(pos().x()));
    WriteSetting(Key::Top, toTwips(pos().y()));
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
    // Only a position stored whole, neither value missing, empty or 0, is restored.
    if (ReadStoredSetting(Key::Left).empty() || ReadStoredSetting(Key::Top).empty())
        return;
    const int left = ReadSettingInt(Key::Left);
    const int top = ReadSettingInt(Key::Top);
    if (left == 0 || top == 0)
        return;
    const QRect frame(twipsPoint(left, top), twipsSize(5640, 2200));
    move(onSomeScreen(frame) ? twipsPoint(left, top) : defaultPosition());
}

void ZopForm::startBrowser(const QString& browserDir) {
    if (browserDir.isEmpty() || !m_factory)
        return;
    // m_transport is the one owner: a QObject parent as well would be a second one.
    m_transport = m_factory(browserDir, m_browserLink, nullptr);
    // Links the browser refuses (mailto:) go to the desktop's handler for their scheme.
    if (m_transport)
        m_transport->setDesktopOpener([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    m_label1->endpoint().setTransport(m_transport.get());
    m_grabLabel->endpoint().setTransport(m_transport.get());
    wireBrowserLink();
}

ConfZop* ZopForm::ensureConfZop() {
    if (!m_confZop) {
        m_confZop = new ConfZop(*this, this);
        m_confZop->setExtensionInstaller(m_installExtension);
    }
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
