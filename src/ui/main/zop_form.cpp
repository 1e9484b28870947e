// Start-up and shut-down of the agent window, and what the dialogs may change in it.
#include "zop_form.h"

#include "folders/folder_store.h"
#include "link_label.h"
#include "settings/grab_time.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"
#include "ui/platform/message_box.h"
#include "ui/platform/pictures.h"
#include "ui/platform/topmost.h"
#include "ui/platform/twips.h"

#include "ui/dialogs/conf_zop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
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

ZopForm::ZopForm(TransportFactory factory, QWidget* parent) : QWidget(parent, Qt::Tool), m_factory(std::move(factory)) {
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
}

ZopForm::~ZopForm() = default;

bool ZopForm::Form_Load() {
    // 1-2: shared values. The optional keys let an installation point the agent at its own services.
    const QString searchUrl = readZop("SearchURL");
    SearchUrlPrefix = searchUrl.isEmpty() ? QString::fromLatin1(DefaultSearchUrlPrefix) : searchUrl;
    const QString homeUrl = readZop("HomeURL");
    HomeUrl = homeUrl.isEmpty() ? QString::fromLatin1(DefaultHomeUrl) : homeUrl;
    m_browserLink = readZop("BrowserLink");

    // 3.
    MainWindowHandle = winId();
    SkipLayout = false;

    // 4-6.
    restorePosition();
    setTopmost(this, true);
    setGrabSeconds(GrabSecondsFromText(ReadIniString(SettingsFile, "ZOP", "GrabTime")));

    // 7-8: without a name there is no usable settings file; leave before anything could create one.
    const QString name = readZop("MyName");
    if (name.isEmpty()) {
        const QString text = QStringLiteral("Please make sure ROAMLING.INI is in the Windows directory!");
        std::fprintf(stderr, "%s\n", qPrintable(text));
        MessageBox::inform(this, text);
        return false;
    }
    setAgentName(name);

    // 9.
    LoadFolders();

    // 10-11.
    if (readZop("Netscape").isEmpty()) {
        MessageBox::inform(this,
                           QStringLiteral("The first step in using Roamling is to configure the path to Netscape"));
        if (ConfZop* conf = ensureConfZop())
            showModal(conf, QPoint(1995, 1665));
    }
    const QString browserDir = readZop("Netscape");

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
