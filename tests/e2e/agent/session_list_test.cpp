// The session list of the real agent window on a real, headful Chromium: a double click on an entry brings back
// the tab that still shows it, and an entry shows the icon the page was served with.
#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"
#include "x_server.h"

#include <QImage>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kChromiumDir = QStringLiteral("/usr/lib/chromium");

// Runs the agent window against a browser with real windows, which needs an X display. Tests
// compare what the window lists, what the browser reports through `link`, and what the server was
// asked for.
class SessionListTest : public XServerTest {
protected:
    void SetUp() override {
        if (FindBrowser(kChromiumDir).kind != BrowserKind::Chromium)
            GTEST_SKIP() << "no Chromium in " << kChromiumDir.toStdString();
        if (!XServer::available())
            GTEST_SKIP() << "no display and no Xvfb";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        // The settings have to be on disk before the form loads, since they name the browser
        // directory.
        dir.write("[ZOP]\nMyName=Bob\nNetscape=" + kChromiumDir.toStdString() + "\nGrabTime=1\n");
        form = std::make_unique<ZopForm>(StartProtocolBrowser);
        ASSERT_TRUE(form->Form_Load());
        form->show();
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
        // The form's transport is a wrapper that can relaunch the browser; this takes the Chromium
        // link inside it at this moment, and the pointer does not follow a later relaunch.
        link = qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(form->transport()));
        ASSERT_NE(link, nullptr);
    }
    // Also runs after a skipped SetUp, when `form` is still null and the reset does nothing. The
    // form goes first, while the server, settings directory and browser home still exist.
    void TearDown() override { form.reset(); }

    QString top() const { return grabList->count() ? grabList->item(0)->text() : QString(); }
    // Waits until the newest entry, at row 0, reads title, comma, URL. An empty list gives an
    // empty text, which matches no record.
    bool grabbed(const QString& path) {
        const QString record = TestHttpServer::titleOf(path) + "," + server.url(path);
        return spinUntil([&] { return top() == record; }, 15000);
    }
    // The comma in front makes the whole URL field match, not just its tail. Gives the topmost
    // match, or -1.
    int rowOf(const QString& path) const {
        for (int i = 0; i < grabList->count(); ++i)
            if (grabList->item(i)->text().endsWith("," + server.url(path)))
                return i;
        return -1;
    }
    // Gives the id of the first tab at exactly this URL, or an empty string.
    QString targetShowing(const QString& path) const {
        for (const CdpTab& t : link->tabs())
            if (t.url == server.url(path))
                return t.targetId;
        return {};
    }

    BrowserHome home{"--disable-gpu --no-first-run --disable-background-networking --disable-component-update "
                     "--disable-sync"};
    TempWinDir dir;
    MessageRecorder messages;
    TestHttpServer server;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
    ChromiumLink* link = nullptr;
};

TEST_F(SessionListTest, doubleClickOnAnEntry_bringsBackItsTab_andEntriesShowTheirSitesIcon) {
    // The browser may still be starting: a first page until it is asked for. Then A, then B in a new tab.
    spinUntil(
        [&] {
            // Each pass asks again and waits 1.5 seconds, so /page1 may be requested more than
            // once; that is why only /iconpage has its requests counted below.
            form->OpenUrl(server.url("/page1"));
            return server.waitForRequest("/page1", 1500);
        },
        15000);
    ASSERT_TRUE(grabbed("/page1")) << top().toStdString();
    form->OpenUrl(server.url("/iconpage"));
    ASSERT_TRUE(grabbed("/iconpage")) << top().toStdString();
    bool created = false;
    // Creating the tab through the protocol leaves /iconpage open in its own tab, so there is
    // something to bring back.
    link->protocolForBenchmarks().send("Target.createTarget", {{"url", server.url("/page2")}}, {}, 5000,
                                       [&](const CdpReply&) { created = true; });
    ASSERT_TRUE(grabbed("/page2")) << top().toStdString();

    const int row = rowOf("/iconpage");
    ASSERT_GE(row, 0);
    // The rectangle is in viewport coordinates, and the viewport is the widget that takes the
    // mouse events of a list.
    const QRect rect = grabList->visualItemRect(grabList->item(row));
    QTest::mouseClick(grabList->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(grabList->viewport(), Qt::LeftButton, {}, rect.center());
    const QString a = targetShowing("/iconpage");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(spinUntil([&] { return link->tabOnShow() == a; }, 5000)) << "the tab with A is not on show";
    // A count still at 1 tells switching tabs apart from loading the page again, which would show
    // the same URL.
    EXPECT_EQ(server.count("/iconpage"), 1) << "A was loaded again";

    // The entry of the page served with a PNG icon shows that icon, pixel for pixel, read from the browser's cache.
    const QImage served = QImage::fromData(TestHttpServer::iconPng()).convertToFormat(QImage::Format_ARGB32);
    auto drawn = [&] {
        // The row is looked up on every call because the monitor may have changed the list since
        // `row` was taken. A pixel ratio of 1.0 and a common format make the pixels comparable
        // with the served image.
        const int r = rowOf("/iconpage");
        return grabList->item(r)->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // The icon arrives some time after the entry, so one pixel is polled before the others are
    // compared.
    ASSERT_TRUE(spinUntil([&] { return drawn().pixel(2, 2) == served.pixel(2, 2); }, 8000)) << "no icon shown";
    const QImage icon = drawn();
    // Four points, each two pixels in from a corner of the 16 by 16 icon: 2 and 15 - 2 = 13.
    for (const QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
        EXPECT_EQ(icon.pixel(p), served.pixel(p)) << p.x() << "," << p.y();
    EXPECT_EQ(server.count("/icon.png"), 1) << "the icon was asked for again";
}

} // namespace
