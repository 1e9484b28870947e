#pragma once
// "The user's own browser": a fresh home and runtime folder, the extension installed by the real
// `roamling --browser-extension install` of the build tree, Debian's /usr/bin/chromium started plainly first with a
// page of the local server, and the real agent window after it on the same desktop. Input is real: xdotool types
// into the browser and clicks the agent's window.

#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser_processes.h"
#include "desktop_agent_test.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

// Failures name the strings, not their bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline const QString kUserChromium = QStringLiteral("/usr/bin/chromium");

class UsersChromiumTest : public DesktopAgentTest {
public: // the cases' steps are functions of their own
    void SetUp() override {
        setUpDesktop(kUserChromium, "Chromium");
        if (linkSetUpFailed())
            return;
        // The agent's own starts of the browser get the same machine flags as the test's (it adds --no-sandbox).
        home.setEnv("ROAMLING_BROWSER_FLAGS", ChromiumQuietFlags.join(' '));
        writeSettings();
    }

    // Chromium asked to end first, as the user ends it: killed, its helpers outlive it a moment and still write
    // into the home.
    void endBrowsers() override {
        for (const pid_t pid : chromiumMains())
            ::kill(pid, SIGTERM);
        chromiumEnded(10000);
        DesktopAgentTest::endBrowsers();
        browser.waitForFinished(5000);
    }

    // The settings file: the user's browser, a tick a second, three toolbar pages and three folder links.
    void writeSettings(const QString& browserLink = QStringLiteral("extension"), const QString& netscape = "/usr/bin") {
        QString ini = QString::fromStdString(agentSettings(netscape, browserLink));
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
        const ProgramRun run = RunRoamling({"--browser-extension", "install"});
        ASSERT_EQ(run.status, 0) << run.said.toStdString();
        ASSERT_TRUE(run.said.contains("External Extensions")) << run.said.toStdString();
    }

    // The user starts their browser from the menu, with a page; the test waits for the server to see it.
    void startUsersBrowser(const QString& path = QStringLiteral("/page1")) {
        browser.start(kUserChromium, WithChromiumSandboxRule(ChromiumQuietFlags) << server.url(path));
        ASSERT_TRUE(browser.waitForStarted(5000));
        ASSERT_TRUE(server.waitForRequest(path, 30000)) << "the browser never asked for " << path.toStdString();
    }

    bool connected(int timeoutMs = 30000) {
        return spinUntil([&] { return agentLink() && agentLink()->connections() > 0; }, timeoutMs);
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

    // --- the browser's windows, as the window manager stacks them

    static QString titleOf(const QString& window) {
        const auto w = ReadXWindow(window);
        return w ? w->title : QString();
    }
    // The title of the browser window the user sees in front: its tab on show.
    static QString frontTitle() {
        const QStringList windows = ChromiumWindows();
        return windows.isEmpty() ? QString() : titleOf(windows.last());
    }
    static QString windowTitle(const QString& path) { return TestHttpServer::titleOf(path) + " - Chromium"; }
    bool frontShows(const QString& path, int timeoutMs = 20000) {
        return spinUntil([&] { return frontTitle() == windowTitle(path); }, timeoutMs);
    }
    bool frontTitled(const QString& title, int timeoutMs = 20000) {
        return spinUntil([&] { return frontTitle() == title; }, timeoutMs);
    }

    // The user types an address into the tab on show of the window with the focus. Now and then the omnibox drops
    // xdotool's text (it takes it only once it has the focus): the user types it again when nothing loads, as anyone
    // would.
    void typeAddress(const QString& path) {
        const int before = server.count(path);
        for (int attempt = 0; attempt < 3 && server.count(path) == before; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(focusAddressBar());
            XType(server.url(path));
            XKey("Return");
            runLoopUntil([&] { return server.count(path) > before; }, 8000);
        }
    }
    // Ctrl+L, and the wait until the address bar has the focus: it then selects its whole text, which Chromium, as
    // every X program, offers as the primary selection (an empty bar, which selects nothing, has the focus already).
    void focusAddressBar() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QString(), QClipboard::Selection);
        XKey("ctrl+l");
        spinUntil([&] { return !clipboard->text(QClipboard::Selection).isEmpty(); }, 3000);
    }
    // Clicks into the page of a browser window.
    static void clickIntoPage(const QString& window) {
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
        XClick({x + w / 4, y + h * 2 / 3});
    }

    // --- the browser's processes

    // Chromium's main processes of this home (helpers and other tests' browsers left out).
    QList<pid_t> chromiumMains() const {
        QList<pid_t> pids;
        for (const qint64 pid : ChromiumMainsOfHome(home.path()))
            pids << pid_t(pid);
        return pids;
    }
    bool chromiumEnded(int timeoutMs = 20000) {
        return spinUntil([&] { return chromiumMains().isEmpty(); }, timeoutMs);
    }

    QProcess browser;
};
