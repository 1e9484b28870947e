// A session entry brings back its tab, else opens its page; icons the browser link reads land in the lists.
#include "event_loop.h"
#include "process_table.h"
#include "zop_form_fixture.h"

#include "ui/platform/page_icon_cache.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QTest>

namespace {

QByteArray pngOf(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

class BackToTabTest : public ZopFormTest {
protected:
    void SetUp() override { startShown("[ZOP]\r\nMyName=Bob\r\nNetscape=/opt/browser\r\nGrabTime=4\r\n"); }

    void grab(const QString& url, const QString& title) {
        fake->queuePage(PageInfo{url, title});
        tick();
        settle();
    }
    QListWidget* grabList() const { return child<QListWidget>("GrabList"); }
    // Double click on row's entry.
    void doubleClick(int row) {
        QListWidget* list = grabList();
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }

    ScopedEnv cacheHome{"XDG_CACHE_HOME", dir.path() + "/cache"};
};

TEST_F(BackToTabTest, doubleClickOrReturn_bringsBackTheTab_elseOpensThePage) {
    grab("https://a.example/x,y#top", "Page, A"); // the URL is everything after the record's first comma
    grab("https://b.example/", "B");
    // The entry keeps a comma of its URL as the window-info reply wrote it.
    fake->tabsShowing << "https://a.example/x%2Cy#top";

    doubleClick(1);
    EXPECT_EQ(fake->shownPages, QStringList{"https://a.example/x%2Cy#top"});
    EXPECT_TRUE(fake->openedUrls.isEmpty()) << "a tab that still shows the page was found: nothing is opened";

    grabList()->setCurrentRow(0);
    grabList()->setFocus();
    QTest::keyClick(grabList(), Qt::Key_Return);
    settle();
    EXPECT_EQ(fake->shownPages.size(), 2);
    EXPECT_EQ(fake->shownPages.back(), "https://b.example/");
    EXPECT_EQ(fake->openedUrls, QStringList{"https://b.example/"}) << "no tab shows it: the tab on show opens it";
}

TEST_F(BackToTabTest, withTheBrowserGone_thePageIsOpened_whichStartsItAgain) {
    grab("https://a.example/", "A");
    fake->alive = false;
    doubleClick(0);
    EXPECT_EQ(fake->shownPages, QStringList{"https://a.example/"});
    // The open request goes out as a folder link's does (the real link starts the browser again for it).
    fake->alive = true;
    EXPECT_TRUE(fake->openedUrls.isEmpty());
}

TEST_F(BackToTabTest, iconsTheLinkReads_areStored_andOnlyUnknownSitesAreAskedFor) {
    EXPECT_TRUE(fake->wantsIcon("https://new.example/page"));
    fake->emitPageIcon("https://new.example/page", "image/png", pngOf(Qt::green));
    // Decoded off the window's thread: there once the event loop brings the answer back.
    ASSERT_TRUE(spinUntil([&] { return !form->pageIconCache()->icon("https://new.example/").isNull(); }));
    EXPECT_EQ(form->pageIconCache()->icon("https://new.example/").pixelColor(8, 8), QColor(Qt::green));
    EXPECT_FALSE(fake->wantsIcon("https://new.example/other")) << "the site's icon is known";
    EXPECT_TRUE(fake->wantsIcon("https://else.example/"));
}

// The agent's quit while a site's icon is still being decoded: the loop ends and the window goes without waiting
// for the decoder, and no decoder is left behind.
TEST_F(BackToTabTest, quitWhileAnIconDecodes_leavesNoDecoderBehind) {
    form->pageIconCache()->setDecoder({"/bin/sh", {"-c", "exec sleep 600"}, 600000});
    fake->emitPageIcon("https://slow.example/", "image/png", pngOf(Qt::red));
    ASSERT_EQ(form->pageIconCache()->decoding(), 1);
    const auto decoders = [] { return ChildProcesses(); };
    // The agent's own loop, ended by the quit as QApplication::exec() is; the deadline is only the test's own.
    QEventLoop agentLoop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!decoders().isEmpty()) {
            poll.stop();
            form->closeForQuit();
        }
    });
    poll.start(10);
    QTimer::singleShot(20000, &agentLoop, &QEventLoop::quit);
    agentLoop.exec();
    ASSERT_FALSE(poll.isActive()) << "no decoder started";
    EXPECT_FALSE(form->isVisible());
    form.reset();
    EXPECT_TRUE(decoders().isEmpty()) << "a decoder is left, or not reaped";
}

} // namespace
