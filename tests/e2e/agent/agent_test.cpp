// The agent window driving a real headless Chromium: toolbar, page monitor, add button and folder links.
#include "browser/browser_start.h"
#include "browser_home.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kChromiumDir = QStringLiteral("/usr/lib/chromium");

class AgentTest : public testing::Test {
protected:
    void SetUp() override {
        if (FindBrowser(kChromiumDir).kind != BrowserKind::Chromium)
            GTEST_SKIP() << "no Chromium in " << kChromiumDir.toStdString();
        // The window directory comes from ROAMLING_WINDIR; the browser profile goes under the fresh home.
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(server.isListening());

        dir.write("[ZOP]\nMyName=Bob\nNetscape=" + kChromiumDir.toStdString() + "\nGrabTime=1\nFavorite=Fav," +
                  server.url("/page1").toStdString() + "\n");
        form = std::make_unique<ZopForm>();
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_NE(form->transport(), nullptr);
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
    }
    void TearDown() override { form.reset(); }

    QString top() const { return grabList->count() ? grabList->item(0)->text() : QString(); }
    bool grabbed(const QString& item) {
        return spinUntil([&] { return top() == item; }, 15000);
    }

    BrowserHome m_home{ChromiumHeadlessFlags};
    TempWinDir dir;
    MessageRecorder messages;
    TestHttpServer server;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
};

TEST_F(AgentTest, toolbarMonitorAddButtonAndFolderLinks) {
    // The browser may still be starting: click until the favourite page is asked for.
    auto* fav = form->findChild<QToolButton*>("FavBtn");
    for (int attempt = 0; attempt < 15 && server.count("/page1") == 0; ++attempt) {
        QTest::mouseClick(fav, Qt::LeftButton);
        spinUntil([&] { return server.count("/page1") > 0; }, 2000);
    }
    ASSERT_GT(server.count("/page1"), 0);
    ASSERT_TRUE(grabbed("Test Page 1," + server.url("/page1"))) << top().toStdString();

    form->OpenUrl(server.url("/comma"));
    ASSERT_TRUE(grabbed("Hello, World," + server.url("/comma"))) << top().toStdString();
    form->OpenUrl(server.url("/notitle"));
    ASSERT_TRUE(grabbed(server.url("/notitle") + "," + server.url("/notitle"))) << top().toStdString();

    // Store two grabbed pages in folder 1 of the real file; the comma title is stored whole.
    grabList->setCurrentRow(2);
    form->AddBtn_Click(0);
    grabList->setCurrentRow(1);
    form->AddBtn_Click(0);
    EXPECT_EQ(messages.informed, QStringList({"OK. Entry added to list!", "OK. Entry added to list!"}));
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 1"), ("Test Page 1," + server.url("/page1")).toStdString());
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 2"), ("Hello, World," + server.url("/comma")).toStdString());
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 2);

    auto* entries = form->findChild<QListWidget*>("EntryList(0)");
    ASSERT_EQ(entries->count(), 2);
    EXPECT_EQ(entries->item(0)->text(), "Test Page 1");
    EXPECT_EQ(entries->item(1)->text(), "Hello");

    // The browser shows the stored page again and the monitor sees it come back.
    const int before = server.count("/page1");
    entries->setCurrentRow(0);
    form->EntryList_DblClick(0);
    EXPECT_TRUE(spinUntil([&] { return server.count("/page1") > before; }, 15000));
    EXPECT_TRUE(grabbed("Test Page 1," + server.url("/page1"))) << top().toStdString();
}

} // namespace
