// The agent window driving a real headless Chromium: toolbar, page monitor, add button, folder links, search, mail.
#include "browser/browser_start.h"
#include "browser_home.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"
#include "url_catcher.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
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
                  server.url("/page1").toStdString() + "\nSearchURL=" + server.url("/WW/IS/Titles?qt=").toStdString() +
                  "\n");
        form = std::make_unique<ZopForm>(StartProtocolBrowser);
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_NE(form->transport(), nullptr);
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
    }
    void TearDown() override { form.reset(); }

    // The browser may still be starting: click the favourite button until its page is asked for.
    bool browserReady() {
        auto* fav = form->findChild<QToolButton*>("FavBtn");
        for (int attempt = 0; attempt < 15 && server.count("/page1") == 0; ++attempt) {
            QTest::mouseClick(fav, Qt::LeftButton);
            spinUntil([&] { return server.count("/page1") > 0; }, 2000);
        }
        return server.count("/page1") > 0;
    }

    // Clicks a toolbar button whose dialog runs modally, once the click has returned; fill runs inside the dialog
    // once it is up.
    void withDialog(const char* button, std::function<void(QWidget*)> fill) {
        QTimer poll;
        bool filled = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll.stop();
                fill(modal);
                filled = true;
            }
        });
        poll.start(5);
        QTest::mouseClick(form->findChild<QToolButton*>(button), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return filled; }, 5000)) << button << ": no dialog";
    }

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
    ASSERT_TRUE(browserReady());
    ASSERT_TRUE(grabbed("Test Page 1," + server.url("/page1"))) << top().toStdString();

    form->OpenUrl(server.url("/comma"));
    ASSERT_TRUE(grabbed(QStringLiteral("Hello\u201A World,") + server.url("/comma"))) << top().toStdString();
    form->OpenUrl(server.url("/notitle"));
    ASSERT_TRUE(grabbed(server.url("/notitle") + "," + server.url("/notitle"))) << top().toStdString();

    // Store two grabbed pages in folder 1 of the real file; the title's comma is stored as its stand-in.
    grabList->setCurrentRow(2);
    form->AddBtn_Click(0);
    grabList->setCurrentRow(1);
    form->AddBtn_Click(0);
    EXPECT_EQ(messages.informed, QStringList({"OK. Entry added to list!", "OK. Entry added to list!"}));
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 1"), ("Test Page 1," + server.url("/page1")).toStdString());
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 2"),
              (QStringLiteral("Hello\u201A World,") + server.url("/comma")).toStdString());
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 2);

    auto* entries = form->findChild<QListWidget*>("EntryList(0)");
    ASSERT_EQ(entries->count(), 2);
    EXPECT_EQ(entries->item(0)->text(), "Test Page 1");
    EXPECT_EQ(entries->item(1)->text(), QStringLiteral("Hello\u201A World"));

    // The browser shows the stored page again and the monitor sees it come back.
    const int before = server.count("/page1");
    entries->setCurrentRow(0);
    form->EntryList_DblClick(0);
    EXPECT_TRUE(spinUntil([&] { return server.count("/page1") > before; }, 15000));
    EXPECT_TRUE(grabbed("Test Page 1," + server.url("/page1"))) << top().toStdString();
}

TEST_F(AgentTest, searchSendsTheQueryAsTyped_andMailGoesToTheDesktop) {
    ASSERT_TRUE(browserReady());

    withDialog("SearchBtn", [](QWidget* search) {
        search->findChild<QComboBox*>("SearchCombo")->setEditText(QStringLiteral("C++ & more"));
        search->findChild<QPushButton*>("Search")->click();
    });
    const QString sent = QStringLiteral("/WW/IS/Titles?qt=C%2B%2B+%26+more");
    ASSERT_TRUE(spinUntil([&] { return server.count(sent) > 0; }, 15000)) << server.requests().join(' ').toStdString();
    QString query = sent.section('?', 1);
    query.replace('+', ' ');
    EXPECT_EQ(QUrlQuery(query).queryItemValue("qt", QUrl::FullyDecoded), "C++ & more");
    EXPECT_EQ(ReadIniString(SettingsFile, "Search", "Search 1"), "C++ & more");

    // Chromium refuses mail links; the agent hands them to the desktop's mail program and carries on.
    UrlCatcher mailer;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailer, "open");
    withDialog("SSCommand4", [](QWidget* mail) {
        mail->findChild<QLineEdit*>("MailText")->setText(QStringLiteral("friend@example.org"));
        mail->findChild<QPushButton*>("ZopMail")->click();
    });
    const bool handed = spinUntil([&] { return !mailer.urls.isEmpty(); }, 15000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(mailer.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:friend@example.org"))});

    form->OpenUrl(server.url("/page2"));
    EXPECT_TRUE(grabbed("Test Page 2," + server.url("/page2"))) << top().toStdString();
}

} // namespace
