#include "browser/relaunching_transport.h"
#include "event_loop.h"
#include "fake_transport.h"

#include <gtest/gtest.h>

namespace {

using State = RelaunchingTransport::State;

// Starts are answered by the test: each start waits until finishStart() hands over a browser (or none).
class RelaunchTest : public testing::Test {
protected:
    RelaunchTest()
        : link([this](QObject*, RelaunchingTransport::Started done) {
              ++startsAsked;
              pending = std::move(done);
          }) {}

    // Ends the start under way with a new fake browser (nullptr: the start failed); returns that browser.
    FakeTransport* finishStart(bool ok = true) {
        auto done = std::move(pending);
        pending = nullptr;
        if (!ok) {
            done(nullptr);
            return nullptr;
        }
        auto browser = std::make_unique<FakeTransport>();
        FakeTransport* raw = browser.get();
        done(std::move(browser));
        return raw;
    }

    int startsAsked = 0;
    RelaunchingTransport::Started pending;
    RelaunchingTransport link;
};

TEST_F(RelaunchTest, goneThenStartingThenLive_requestsDuringTheStartGoInOrder) {
    EXPECT_EQ(link.state(), State::Gone);
    link.start();
    EXPECT_EQ(link.state(), State::Starting);
    FakeTransport* first = finishStart();
    EXPECT_EQ(link.state(), State::Live);
    link.openUrl("http://a.example/1");
    EXPECT_EQ(first->openedUrls, QStringList{"http://a.example/1"});

    first->alive = false; // closed by the user
    EXPECT_EQ(link.state(), State::Gone);
    EXPECT_FALSE(link.isAlive());
    link.openUrl("http://a.example/2");
    EXPECT_EQ(link.state(), State::Starting);
    link.openInBackground({"http://a.example/3", "http://a.example/4"});
    link.openUrl("mailto:x@y.example");
    EXPECT_EQ(startsAsked, 2); // clicks while it starts start nothing more: never two browsers

    FakeTransport* second = finishStart();
    EXPECT_EQ(link.state(), State::Live);
    EXPECT_EQ(second->openedUrls, QStringList({"http://a.example/2", "mailto:x@y.example"}));
    ASSERT_EQ(second->backgroundBatches.size(), 1u);
    EXPECT_EQ(second->backgroundBatches[0], QStringList({"http://a.example/3", "http://a.example/4"}));
    EXPECT_EQ(link.current(), second);
}

TEST_F(RelaunchTest, aMonitorTickNeverStartsTheBrowser) {
    link.start();
    FakeTransport* browser = finishStart();
    browser->queuePage(PageInfo{"http://a.example/", "A"});
    int answers = 0;
    std::optional<PageInfo> page;
    link.requestCurrentPage([&](std::optional<PageInfo> p) {
        ++answers;
        page = p;
    });
    ASSERT_TRUE(spinUntil([&] { return answers == 1; }, 1000));
    EXPECT_EQ(page->url, "http://a.example/");

    browser->alive = false;
    for (int i = 0; i < 3; ++i) {
        link.requestCurrentPage([&](std::optional<PageInfo> p) {
            ++answers;
            EXPECT_FALSE(p);
        });
    }
    EXPECT_TRUE(spinUntil([&] { return answers == 4; }, 1000));
    EXPECT_EQ(startsAsked, 1);
    EXPECT_EQ(link.state(), State::Gone);

    // Also while a start is under way, a tick only answers nothing.
    link.openUrl("http://a.example/");
    link.requestCurrentPage([&](std::optional<PageInfo> p) {
        ++answers;
        EXPECT_FALSE(p);
    });
    EXPECT_TRUE(spinUntil([&] { return answers == 5; }, 1000));
    EXPECT_EQ(startsAsked, 2);
}

TEST_F(RelaunchTest, aFailedStartLeavesItsRequestsDoingNothing_andTheNextClickTriesAgain) {
    link.start();
    finishStart(false);
    EXPECT_EQ(link.state(), State::Gone);
    link.openUrl("http://a.example/1");
    link.openUrl("http://a.example/2");
    EXPECT_EQ(startsAsked, 2);
    finishStart(false);
    EXPECT_EQ(link.state(), State::Gone);

    link.openUrl("http://a.example/3");
    FakeTransport* browser = finishStart();
    EXPECT_EQ(browser->openedUrls, QStringList{"http://a.example/3"}); // the failed start's requests are gone
}

// The browser went while it still owed pages (a click as its window closed): the next browser shows the newest;
// one that owed nothing is not started again.
TEST_F(RelaunchTest, aPageTheBrowserNeverShowedBeforeItWent_isShownByTheNextOne) {
    link.start();
    FakeTransport* first = finishStart();
    first->alive = false;
    emit first->gone({});
    spinFor(50);
    EXPECT_EQ(startsAsked, 1);

    link.openUrl("http://a.example/0");
    FakeTransport* second = finishStart();
    second->alive = false;
    emit second->gone({"http://a.example/1", "http://a.example/2"});
    ASSERT_TRUE(spinUntil([&] { return startsAsked == 3; }, 1000));
    FakeTransport* third = finishStart();
    EXPECT_EQ(third->openedUrls, QStringList{"http://a.example/2"});
}

TEST_F(RelaunchTest, theDesktopOpenerReachesEveryBrowserStarted) {
    QStringList desktop;
    link.setDesktopOpener([&](const QString& url) { desktop << url; });
    link.start();
    FakeTransport* first = finishStart();
    first->alive = false;
    link.openUrl("http://a.example/");
    FakeTransport* second = finishStart();
    second->handOverToDesktop("mailto:x@y.example");
    EXPECT_EQ(desktop, QStringList{"mailto:x@y.example"});
}

TEST(Relaunch, aStartThatAnswersAtOnceIsLiveAtOnce) {
    int starts = 0;
    RelaunchingTransport link([&](QObject* parent, RelaunchingTransport::Started done) {
        ++starts;
        done(std::make_unique<FakeTransport>(parent));
    });
    link.start();
    EXPECT_EQ(link.state(), State::Live);
    link.openUrl("http://a.example/");
    EXPECT_EQ(static_cast<FakeTransport*>(link.current())->openedUrls.size(), 1);
    EXPECT_EQ(starts, 1);
}

// Back to the tab asks the browser running now; with none, it is not found and no browser starts just to look.
// What the UI set (its icon filter, its window raiser) reaches every browser started, and their icons come out.
TEST_F(RelaunchTest, showPage_passesThrough_neverStarts_andEveryBrowserGetsTheUisHooks) {
    link.setIconWanted([](const QString& url) { return url.contains("wanted"); });
    std::optional<bool> found;
    link.showPage("http://a.example/", [&](bool f) { found = f; });
    EXPECT_TRUE(spinUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, false);
    EXPECT_EQ(startsAsked, 0);

    link.start();
    FakeTransport* first = finishStart();
    first->tabsShowing << "http://a.example/";
    found.reset();
    link.showPage("http://a.example/", [&](bool f) { found = f; });
    EXPECT_TRUE(spinUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, true);
    EXPECT_EQ(first->shownPages, QStringList{"http://a.example/"});

    first->alive = false;
    found.reset();
    link.showPage("http://a.example/", [&](bool f) { found = f; });
    EXPECT_TRUE(spinUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, false);
    EXPECT_EQ(startsAsked, 1);

    link.openUrl("http://a.example/"); // the fallback starts it again
    FakeTransport* second = finishStart();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->wantsIcon("http://wanted.example/"));
    EXPECT_FALSE(second->wantsIcon("http://other.example/"));
    QStringList icons;
    QObject::connect(&link, &BrowserTransport::pageIcon,
                     [&](const QString& url, const QString&, const QByteArray&) { icons << url; });
    second->emitPageIcon("http://wanted.example/", "image/png", "PNG");
    EXPECT_EQ(icons, QStringList{"http://wanted.example/"});
}

} // namespace
