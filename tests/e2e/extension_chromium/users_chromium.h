#pragma once
// "The user's own browser": a fresh home and runtime folder, the extension installed by the real
// `roamling --browser-extension install` of the build tree, Debian's /usr/bin/chromium started plainly first with a
// page of the local server, and the real agent window after it on the same desktop. Input is real: xdotool types
// into the browser and clicks the agent's window.

#include "browser/browser_start.h"
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser_home.h"
#include "desktop.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QListWidget>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

// Failures name the strings, not their bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline const QString kUserChromium = QStringLiteral("/usr/bin/chromium");
inline const QString kChromiumProgram = QStringLiteral("/usr/lib/chromium/chromium");
inline const QString kRoamling = QStringLiteral(ROAMLING_BINARY_DIR "/src/app/roamling");

// What this machine needs, nothing that changes what a user's browser does with windows and tabs: no first-run
// pages and no traffic beyond 127.0.0.1.
inline const QStringList kQuietChromiumFlags = {"--no-first-run", "--no-default-browser-check",
                                                "--disable-background-networking", "--disable-component-update",
                                                "--disable-sync"};
// As root Chromium refuses to start with its sandbox.
inline QStringList MachineChromiumFlags() {
    return geteuid() == 0 ? kQuietChromiumFlags + QStringList{"--no-sandbox"} : kQuietChromiumFlags;
}

// One xdotool call; its output.
inline QString Xdo(const QStringList& args) {
    QProcess xdo;
    xdo.start("xdotool", args);
    xdo.waitForFinished(10000);
    return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
}

class UsersChromiumTest : public testing::Test {
public: // the cases' steps are functions of their own
    void SetUp() override {
        if (!TestDesktopReady())
            GTEST_SKIP() << "no Xvfb, openbox, xdotool or xprop";
        if (!QFileInfo(kUserChromium).isExecutable() || !QFileInfo(kRoamling).isExecutable())
            GTEST_SKIP() << "needs " << kUserChromium.toStdString() << " and " << kRoamling.toStdString();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        const QString runtime = home.filePath("run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        home.setEnv("XDG_RUNTIME_DIR", runtime);
        // The agent's own starts of the browser get the same machine flags as the test's (it adds --no-sandbox).
        home.setEnv("ROAMLING_BROWSER_FLAGS", kQuietChromiumFlags.join(' '));
        writeSettings();
    }

    void TearDown() override {
        form.reset();
        endChromium();
        // Chromium leaves read-only files that would keep the home from going.
        QDirIterator files(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            QFile::setPermissions(files.next(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The settings file: the user's browser, a tick a second, three toolbar pages and three folder links.
    void writeSettings(const QString& browserLink = QStringLiteral("extension"), const QString& netscape = "/usr/bin") {
        QString ini = "[ZOP]\nMyName=Bob\nNetscape=" + netscape + "\nGrabTime=1\n";
        if (!browserLink.isEmpty())
            ini += "BrowserLink=" + browserLink + "\n";
        // Bottom right, clear of where the tests click into the browser's pages.
        ini += "Left=13500\nTop=8700\nFavorite=Fav," + server.url("/page20") + "\nNewURL=" + server.url("/page30") +
               "\nNewsURL=" + server.url("/page40") + "\n[Room 1]\nLinks=3\n";
        for (int i = 1; i <= 3; ++i)
            ini += QStringLiteral("Link %1=Test Page %2,%3\n")
                       .arg(i)
                       .arg(20 + i)
                       .arg(server.url(QStringLiteral("/page%1").arg(20 + i)));
        dir.write(ini.toStdString());
    }

    // The user sets the link up, as the README tells them to.
    void install() {
        QProcess roamling;
        roamling.start(kRoamling, {"--browser-extension", "install"});
        ASSERT_TRUE(roamling.waitForFinished(20000));
        const QString said = QString::fromUtf8(roamling.readAllStandardOutput() + roamling.readAllStandardError());
        ASSERT_EQ(roamling.exitCode(), 0) << said.toStdString();
        ASSERT_TRUE(said.contains("External Extensions")) << said.toStdString();
    }

    // The user starts their browser from the menu, with a page; the test waits for the server to see it.
    void startUsersBrowser(const QString& path = QStringLiteral("/page1")) {
        browser.start(kUserChromium, MachineChromiumFlags() << server.url(path));
        ASSERT_TRUE(browser.waitForStarted(5000));
        ASSERT_TRUE(server.waitForRequest(path, 30000)) << "the browser never asked for " << path.toStdString();
    }

    // The agent, after the browser; it is ready once its link sees the browser and its list shows the page on show.
    void startAgent(ZopForm::TransportFactory factory = StartBrowser) {
        link_ = nullptr;
        form = std::make_unique<ZopForm>(
            [this, factory = std::move(factory)](const QString& netscape, const QString& mode, QObject* parent) {
                auto started = factory(netscape, mode, parent);
                link_ = qobject_cast<ExtensionLink*>(started.get());
                return started;
            });
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 10000));
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
        grabTimer = form->findChild<QTimer*>("GrabTimer");
        ASSERT_NE(grabTimer, nullptr);
        QObject::connect(grabTimer, &QTimer::timeout, &guard, [this] { ++ticks; });
    }
    // The link the window started; the window owns it.
    ExtensionLink* link() const { return form ? link_ : nullptr; }
    bool connected(int timeoutMs = 30000) {
        return spinUntil([&] { return link() && link()->connections() > 0; }, timeoutMs);
    }

    // The whole start as the tests need it: installed, the browser on /page1, the agent seeing it.
    void startAll() {
        ASSERT_NO_FATAL_FAILURE(install());
        ASSERT_NO_FATAL_FAILURE(startUsersBrowser());
        ASSERT_NO_FATAL_FAILURE(startAgent());
        ASSERT_TRUE(connected()) << "the agent never saw the browser";
        ASSERT_TRUE(listShows("/page1")) << top().toStdString();
        ASSERT_TRUE(frontShows("/page1")) << frontTitle().toStdString();
    }

    // --- the session list

    QString record(const QString& path) const { return TestHttpServer::titleOf(path) + "," + server.url(path); }
    QString top() const { return grabList && grabList->count() ? grabList->item(0)->text() : QString(); }
    int entries() const { return grabList ? grabList->count() : 0; }
    bool listShows(const QString& path, int timeoutMs = 20000) {
        return runLoopUntil([&] { return top() == record(path); }, timeoutMs);
    }
    // n more ticks of the agent's monitor: what it would record by then, it has.
    void waitTicks(int n) {
        const int until = ticks + n;
        runLoopUntil([&] { return ticks >= until; }, 5000 * n);
    }

    // --- the agent's window, clicked for real

    // xdotool's --sync waits for a motion event, which never comes when the pointer is there already.
    static void moveMouse(const QPoint& to) {
        const QString at = Xdo({"getmouselocation", "--shell"});
        if (at.contains(QStringLiteral("X=%1\n").arg(to.x())) && at.contains(QStringLiteral("Y=%1\n").arg(to.y())))
            return;
        Xdo({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
    }
    void click(QWidget* widget, QPoint at = {}, int times = 1) {
        ASSERT_NE(widget, nullptr);
        moveMouse(widget->mapToGlobal(at.isNull() ? widget->rect().center() : at));
        Xdo({"click", "--repeat", QString::number(times), "--delay", "80", "1"});
        spinFor(50);
    }
    void clickButton(const char* name) { click(form->findChild<QToolButton*>(name)); }
    // The user picks folder tab `index` (the session list is the last).
    void showFolderTab(int index) {
        auto* rooms = form->findChild<QTabWidget*>("ZopRooms");
        ASSERT_NE(rooms, nullptr);
        click(rooms->tabBar(), rooms->tabBar()->tabRect(index).center());
        ASSERT_TRUE(spinUntil([&] { return rooms->currentIndex() == index; }, 5000));
    }
    void showSessionList() { showFolderTab(form->findChild<QTabWidget*>("ZopRooms")->count() - 1); }
    // A double click on link row of folder 1, its tab picked first.
    void openFolderLink(int row) {
        ASSERT_NO_FATAL_FAILURE(showFolderTab(0));
        auto* entries = form->findChild<QListWidget*>("EntryList(0)");
        ASSERT_NE(entries, nullptr);
        ASSERT_GT(entries->count(), row);
        entries->scrollToItem(entries->item(row)); // as the user scrolls the short list
        click(entries->viewport(), entries->visualItemRect(entries->item(row)).center(), 2);
    }
    void doubleClickSessionEntry(const QString& path) {
        ASSERT_NO_FATAL_FAILURE(showSessionList());
        for (int i = 0; i < grabList->count(); ++i) {
            if (grabList->item(i)->text() == record(path)) {
                grabList->scrollToItem(grabList->item(i));
                click(grabList->viewport(), grabList->visualItemRect(grabList->item(i)).center(), 2);
                return;
            }
        }
        ADD_FAILURE() << "no session entry for " << path.toStdString();
    }

    // --- the browser's windows, as the window manager stacks them

    // Chromium's windows on screen, bottom to top (minimised ones left out).
    QStringList chromiumWindows() const {
        const QStringList mapped =
            Xdo({"search", "--onlyvisible", "--class", "chromium"}).split('\n', Qt::SkipEmptyParts);
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        xprop.waitForFinished(5000);
        const QString stacking = QString::fromUtf8(xprop.readAllStandardOutput()).section('#', 1);
        QStringList windows;
        for (const QString& hex : stacking.split(',', Qt::SkipEmptyParts)) {
            const QString id = QString::number(hex.trimmed().toULongLong(nullptr, 16));
            if (mapped.contains(id))
                windows << id;
        }
        return windows;
    }
    static QString titleOf(const QString& window) { return Xdo({"getwindowname", window}); }
    // The title of the browser window the user sees in front: its tab on show.
    QString frontTitle() const {
        const QStringList windows = chromiumWindows();
        return windows.isEmpty() ? QString() : titleOf(windows.last());
    }
    static QString windowTitle(const QString& path) { return TestHttpServer::titleOf(path) + " - Chromium"; }
    bool frontShows(const QString& path, int timeoutMs = 20000) {
        return spinUntil([&] { return frontTitle() == windowTitle(path); }, timeoutMs);
    }
    bool frontTitled(const QString& title, int timeoutMs = 20000) {
        return spinUntil([&] { return frontTitle() == title; }, timeoutMs);
    }

    // Keys go to the window that has the focus, as the user's do.
    static void keys(const QString& combo) { Xdo({"key", "--clearmodifiers", combo}); }
    static void activate(const QString& window) { Xdo({"windowactivate", "--sync", window}); }
    // The user types an address into the tab on show of the window with the focus. Now and then the omnibox drops
    // xdotool's text (it takes it only once it has the focus, and no event tells the test when): the user types it
    // again when nothing loads, as anyone would.
    void typeAddress(const QString& path) {
        const int before = server.count(path);
        for (int attempt = 0; attempt < 3 && server.count(path) == before; ++attempt) {
            keys("ctrl+l");
            spinFor(200);
            Xdo({"type", "--delay", "20", server.url(path)});
            keys("Return");
            runLoopUntil([&] { return server.count(path) > before; }, 8000);
        }
    }
    // Brings the front browser window forward with the focus, then clicks into its page.
    void clickIntoPage(const QString& window) {
        const QString geometry = Xdo({"getwindowgeometry", "--shell", window});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : geometry.split('\n')) {
            const int value = line.section('=', 1).toInt();
            if (line.startsWith("X="))
                x = value;
            else if (line.startsWith("Y="))
                y = value;
            else if (line.startsWith("WIDTH="))
                w = value;
            else if (line.startsWith("HEIGHT="))
                h = value;
        }
        moveMouse({x + w / 4, y + h * 2 / 3});
        Xdo({"click", "1"});
    }

    // The screen as a PNG in $ROAMLING_TEST_SHOTS, when set: what the user would have seen when a step failed.
    static void shot(const QString& name) {
        const QString folder = qEnvironmentVariable("ROAMLING_TEST_SHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            QProcess::execute("import", {"-window", "root", folder + "/" + name + ".png"});
    }

    // The URLs of every tab the browser on show lists, window by window, each in its order.
    QStringList tabUrls() {
        QStringList urls;
        bool answered = false;
        ExtensionConnection* connection = link() ? link()->shown() : nullptr;
        if (!connection)
            return {};
        connection->send("listTabs", {}, 5000, [&](const CommandResult& result) {
            for (const QJsonValue& tab : result.reply.value("tabs").toArray())
                urls << tab.toObject().value("url").toString();
            answered = true;
        });
        runLoopUntil([&] { return answered; }, 6000);
        return urls;
    }

    // --- the browser's processes

    // Chromium's main processes of this home (helpers and other tests' browsers left out).
    QList<pid_t> chromiumMains() const {
        QList<pid_t> pids;
        const QByteArray wantedHome = "HOME=" + home.path().toUtf8();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric || QFile::symLinkTarget("/proc/" + entry + "/exe") != kChromiumProgram)
                continue;
            QFile cmdline("/proc/" + entry + "/cmdline");
            QFile environ("/proc/" + entry + "/environ");
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (std::any_of(args.begin(), args.end(), [](const QByteArray& a) { return a.startsWith("--type="); }))
                continue;
            if (environ.readAll().split('\0').contains(wantedHome))
                pids << pid;
        }
        return pids;
    }
    bool chromiumEnded(int timeoutMs = 20000) {
        return spinUntil([&] { return chromiumMains().isEmpty(); }, timeoutMs);
    }
    void endChromium() {
        for (const pid_t pid : chromiumMains())
            ::kill(pid, SIGTERM);
        if (!chromiumEnded(10000)) {
            for (const pid_t pid : chromiumMains())
                ::kill(pid, SIGKILL);
            chromiumEnded(5000);
        }
        browser.waitForFinished(5000);
    }

    BrowserHome home;
    TempWinDir dir;
    MessageRecorder messages;
    TestHttpServer server;
    QProcess browser;
    std::unique_ptr<ZopForm> form;
    ExtensionLink* link_ = nullptr;
    QListWidget* grabList = nullptr;
    QTimer* grabTimer = nullptr;
    QObject guard;
    int ticks = 0;
};
