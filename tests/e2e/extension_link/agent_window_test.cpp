// The agent window on the extension link with its own Chromium window, headful: one click while the browser is
// still starting shows the page, the monitor records it, and "Open All" with the browser gone starts it with the
// folder's pages.
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "headful_link_test.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/folder_list.h"
#include "ui/main/zop_form.h"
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

class AgentWindowOnExtensionLink : public HeadfulLinkTest {
protected:
    AgentWindowOnExtensionLink() : HeadfulLinkTest(ChromiumTestFlags) {}
    void SetUp() override {
        setUpLink(QStringLiteral("/usr/bin/chromium"), "Chromium");
        if (linkSetUpFailed())
            return;
        dir.write("[ZOP]\nMyName=Bob\nNetscape=/usr/bin/chromium\nGrabTime=1\nFavorite=Fav," +
                  server.url("/page1").toStdString() + "\n[Room 1]\nLinks=2\nLink 1=Two," +
                  server.url("/page2").toStdString() + "\nLink 2=Three," + server.url("/page3").toStdString() + "\n");
        form = std::make_unique<ZopForm>([this](const QString&, const QString& mode, QObject* parent) {
            auto link =
                StartExtensionLink({"/usr/bin/chromium", BrowserKind::Chromium}, LinkModeOf(mode), files, parent);
            agentLink_ = qobject_cast<ExtensionLink*>(link.get());
            return link;
        });
        ASSERT_TRUE(form->Form_Load());
        form->show();
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_TRUE(grabList);
    }
    void TearDown() override {
        form.reset();
        endBrowsers();
    }
    // The link the window started; the window owns it.
    ExtensionLink* agentLink() const { return agentLink_; }
    QString top() const { return grabList->count() ? grabList->item(0)->text() : QString(); }

    TempWinDir dir;
    MessageRecorder messages;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
    ExtensionLink* agentLink_ = nullptr;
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
