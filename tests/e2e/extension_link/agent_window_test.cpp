// The agent window on the extension link with its own Chromium window, headful: one click while the browser is
// still starting shows the page, the monitor records it, and "Open All" with the browser gone starts it with the
// folder's pages.
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "test_http_server.h"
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

class AgentWindowOnExtensionLink : public XServerTest {
protected:
    void SetUp() override {
        if (!QFile::exists("/usr/bin/chromium"))
            GTEST_SKIP() << "no Chromium";
        if (!XServer::available())
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(home.isValid() && runtime.isValid() && server.isListening());
        files = FindExtensionFiles(QStringLiteral(ROAMLING_BINARY_DIR "/src/app"));
        ASSERT_TRUE(files.complete()) << "build roamling and roamling-browser-host first";
        dir.write("[ZOP]\nMyName=Bob\nNetscape=/usr/bin/chromium\nGrabTime=1\nFavorite=Fav," +
                  server.url("/page1").toStdString() + "\n[Room 1]\nLinks=2\nLink 1=Two," +
                  server.url("/page2").toStdString() + "\nLink 2=Three," + server.url("/page3").toStdString() + "\n");
        form = std::make_unique<ZopForm>([this](const QString&, const QString& mode, QObject* parent) {
            return StartExtensionLink({"/usr/bin/chromium", BrowserKind::Chromium}, LinkModeOf(mode), files, parent);
        });
        ASSERT_TRUE(form->Form_Load());
        form->show();
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_TRUE(grabList);
    }
    void TearDown() override {
        form.reset();
        for (qint64 pid : processesOfHome(home.path()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        spinUntil([&] { return processesOfHome(home.path()).isEmpty(); }, 10000);
    }
    ExtensionLink* link() const { return qobject_cast<ExtensionLink*>(form->transport()); }
    QString top() const { return grabList->count() ? grabList->item(0)->text() : QString(); }

    BrowserHome home{"--no-first-run --disable-gpu --disable-background-networking --disable-component-update "
                     "--disable-sync --password-store=basic"};
    QTemporaryDir runtime;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toStdString()};
    TempWinDir dir;
    MessageRecorder messages;
    TestHttpServer server;
    ExtensionFiles files;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
};

} // namespace

TEST_F(AgentWindowOnExtensionLink, oneClickDuringTheStartShowsThePage_andOpenAllBringsTheBrowserBack) {
    ASSERT_TRUE(link());
    // At once, before any browser could have connected: the click waits for the start, it makes no second one.
    QTest::mouseClick(form->findChild<QToolButton*>("FavBtn"), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequest("/page1", 40000));
    EXPECT_TRUE(spinUntil([&] { return top() == "Test Page 1," + server.url("/page1"); }, 15000))
        << top().toStdString();
    EXPECT_EQ(browsersOn(BrowserProfileDir(BrowserKind::Chromium)).size(), 1);

    const auto pids = browsersOn(BrowserProfileDir(BrowserKind::Chromium));
    ASSERT_EQ(pids.size(), 1);
    ::kill(static_cast<pid_t>(pids[0]), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return link()->connections() == 0; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return browsersOn(BrowserProfileDir(BrowserKind::Chromium)).isEmpty(); }, 10000));

    form->OpenAll_Click(0);
    EXPECT_TRUE(server.waitForRequest("/page2", 40000));
    EXPECT_TRUE(server.waitForRequest("/page3", 15000));
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join('|').toStdString();
}
