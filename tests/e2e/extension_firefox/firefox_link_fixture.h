#pragma once
// One user's desktop for a test: a fresh home with the runtime folder, the user's Firefox started plainly first,
// then the real agent window (ZopForm) with BrowserLink=extension on the same display. What the user sees is read
// from the window manager (the title of the Firefox window on top is its tab on show), what the agent recorded from
// its session list, and every click and key goes through the X server.

#include "browser/browser_start.h"
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "desktop_agent_test.h"
#include "opener_server.h"
#include "user_firefox.h"

#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

class ExtensionFirefoxTest : public DesktopAgentTest {
protected:
    void SetUp() override {
        setUpDesktop(kFirefoxProgram, "Firefox ESR");
        if (linkSetUpFailed())
            return;
        ASSERT_TRUE(QFileInfo::exists(kBuiltXpi)) << "the build packs the extension";
        ASSERT_TRUE(opener.isListening());
        home.setEnv("MOZ_CRASHREPORTER_DISABLE", "1");
        home.setEnv("ROAMLING_BROWSER_FLAGS", QString());
        const QString error = UserFirefox::prepare();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // ---- the user's Firefox

    // Starts it plainly with url and waits until its window shows that page and the extension reached the host.
    void startFirefox(const QString& path) { startFirefoxAt(server.url(path), TestHttpServer::titleOf(path)); }
    void startFirefoxAt(const QString& url, const QString& title) {
        UserFirefox::start({url});
        ASSERT_TRUE(userSees(title, 40000)) << "Firefox did not show " << url.toStdString();
    }

    static qint64 profileOwner(const QString& profile) {
        const QString link = QFile::symLinkTarget(profile + "/lock");
        const qint64 pid = QFileInfo(link).fileName().section(QLatin1Char('+'), -1).toLongLong();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 ? pid : 0;
    }

    // The Firefox window on top shows a tab titled title (its window title is "<title> — Mozilla Firefox...").
    bool userSees(const QString& title, int timeoutMs = 15000) {
        return spinUntil(
            [&] {
                spinFor(50); // a poll of the window manager, not a wait on time: each look runs xprop
                const auto top = FirefoxOnTop();
                return top && top->title.startsWith(title + QStringLiteral(" \u2014 "));
            },
            timeoutMs);
    }
    QString seen() const {
        const auto top = FirefoxOnTop();
        return top ? top->title : QStringLiteral("(no Firefox window)");
    }

    static void activate(const XWindow& w) { XActivate(w.id); }
    static void activateTopFirefox() {
        if (const auto w = FirefoxOnTop())
            activate(*w);
    }
    // Whether some Firefox window, on top or not, shows a tab titled title.
    static bool someWindowShows(const QString& title) {
        const QList<XWindow> all = FirefoxWindows();
        return std::any_of(all.begin(), all.end(),
                           [&](const XWindow& w) { return w.title.startsWith(title + QStringLiteral(" \u2014 ")); });
    }
    // Presses keys that open a new tab or window (Ctrl+T, Ctrl+N, Ctrl+Shift+P), then, once it has the focus, types
    // url into its address bar and goes there.
    static void openAndType(const QString& keys, const QString& url) {
        const auto before = ActiveWindow();
        XKey(keys);
        spinUntil(
            [&] {
                spinFor(50); // a poll, as in userSees
                const auto now = ActiveWindow();
                return now && now->isFirefox() && (!before || now->id != before->id || now->title != before->title);
            },
            10000);
        XKey("ctrl+l");
        XType(url);
        XKey("Return");
    }

    // ---- the agent

    void startAgent(const std::string& extra = "", const std::string& linkMode = "extension") {
        std::string ini = agentSettings(program, QString::fromStdString(linkMode));
        // Bottom right, clear of the pages' own area.
        ini += "Left=13200\nTop=9300\nFavorite=Fav," + server.url("/page9").toStdString() +
               "\nNewURL=" + server.url("/page8").toStdString() + "\nNewsURL=" + server.url("/page7").toStdString() +
               "\n" + extra;
        dir.write(ini);
        ASSERT_NO_FATAL_FAILURE(DesktopAgentTest::startAgent(factory));
        ASSERT_NE(agentLink(), nullptr) << "not the extension link";
    }

    // A connection that reported its tab on show.
    bool linked(int timeoutMs = 20000) {
        return spinUntil([&] { return agentLink()->shown() && agentLink()->shown()->hasState(); }, timeoutMs);
    }

    // A request for path beyond the count seen before.
    bool requested(const QString& path, int before, int timeoutMs = 15000) {
        return spinUntil([&] { return server.count(path) > before; }, timeoutMs);
    }

    OpenerServer opener;
    ZopForm::TransportFactory factory = StartBrowser;
    QString program = kFirefoxProgram; // the agent's browser setting
};
