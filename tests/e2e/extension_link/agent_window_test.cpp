// The agent window on the extension link with its own Chromium window, headful: one click while the browser is
// still starting shows the page, the monitor records it, and "Open All" with the browser gone starts it with the
// folder's pages.
#include "agent_window_test.h"
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "ui/main/folder_list.h"
#include "x_server.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class AgentWindowOnExtensionLink : public AgentWindowTest {
protected:
    AgentWindowOnExtensionLink() : AgentWindowTest(ChromiumTestFlags) {}
    void SetUp() override {
        setUpLink(QStringLiteral("/usr/bin/chromium"), "Chromium");
        if (linkSetUpFailed())
            return;
        dir.write(agentSettings("/usr/bin/chromium", QString()) + "Favorite=Fav," + server.url("/page1").toStdString() +
                  "\n[Room 1]\nLinks=2\nLink 1=Two," + server.url("/page2").toStdString() + "\nLink 2=Three," +
                  server.url("/page3").toStdString() + "\n");
        ASSERT_NO_FATAL_FAILURE(startAgent([this](const QString&, const QString& mode, QObject* parent) {
            return StartExtensionLink({"/usr/bin/chromium", BrowserKind::Chromium}, LinkModeOf(mode), files, parent);
        }));
    }
};

} // namespace

TEST_F(AgentWindowOnExtensionLink, oneClickDuringTheStartShowsThePage_andOpenAllBringsTheBrowserBack) {
    ASSERT_TRUE(agentLink());
    // At once, before any browser could have connected: the click waits for the start, it makes no second one.
    QTest::mouseClick(form->findChild<QToolButton*>("FavBtn"), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequest("/page1", 40000));
    EXPECT_TRUE(spinUntil([&] { return top() == "Test Page 1," + server.url("/page1"); }, 15000))
        << top().toStdString();
    EXPECT_EQ(browsersOn(BrowserProfileDir(BrowserKind::Chromium)).size(), 1);

    const auto pids = browsersOn(BrowserProfileDir(BrowserKind::Chromium));
    ASSERT_EQ(pids.size(), 1);
    ::kill(static_cast<pid_t>(pids[0]), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return browsersOn(BrowserProfileDir(BrowserKind::Chromium)).isEmpty(); }, 10000));

    // Folder 1's menu, Open All.
    std::unique_ptr<QMenu> menu(form->findChild<FolderList*>("EntryList(0)")->menu());
    menu->findChild<QAction*>("OpenAll")->trigger();
    EXPECT_TRUE(server.waitForRequest("/page2", 40000));
    EXPECT_TRUE(server.waitForRequest("/page3", 15000));
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join('|').toStdString();
}
