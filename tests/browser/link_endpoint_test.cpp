/*
 * Drives the link endpoint as its caller does: set LinkTopic, LinkItem and LinkMode, then call
 * LinkRequest, where the topic decides between opening a URL and asking for the current page.
 * Requests go to a fake transport, and a page comes back through the replied signal. The endpoint
 * lets one page request wait at a time, and that wait must end with an answer, a change of
 * transport or the transport's destruction, or later polls would be dropped.
 */
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "fake_transport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The item is the URL with DdeItemSuffix behind it. The endpoint must take off just that suffix,
// since the tests expect the bare URL with its own commas intact.
void openUrl(LinkEndpoint& link, const QString& url) {
    link.LinkTopic = DdeTopic;
    link.LinkItem = url + DdeItemSuffix;
    link.LinkMode = 2;
    link.LinkRequest();
}

void requestWindowInfo(LinkEndpoint& link) {
    link.LinkTopic = WindowInfoTopic;
    link.LinkItem = WindowInfoItem;
    link.LinkMode = 2;
    link.LinkRequest();
}

// A fixed number of turns also ends when no reply is due, which several tests rely on to show
// silence.
void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(LinkEndpoint, openUrlPassesTheUrlWithCommasOn) {
    FakeTransport browser;
    LinkEndpoint link;
    link.setTransport(&browser);
    openUrl(link, "http://a.example/?q=a,b");
    openUrl(link, "mailto:x@y.example");
    EXPECT_EQ(browser.openedUrls, QStringList({"http://a.example/?q=a,b", "mailto:x@y.example"}));
}

TEST(LinkEndpoint, requestsDoNothingOutsideManualMode_andReachAGoneBrowsersTransport) {
    LinkEndpoint link;
    QSignalSpy replies(&link, &LinkEndpoint::replied);
    openUrl(link, "http://a.example/"); // no transport: must not crash
    requestWindowInfo(link);

    FakeTransport browser;
    browser.queuePage(PageInfo{"http://a.example/", "A"});
    link.setTransport(&browser);
    link.LinkTopic = DdeTopic;
    link.LinkItem = QString("http://a.example/") + DdeItemSuffix;
    // Topic and item are valid here, so the mode alone must stop the request.
    link.LinkMode = 0;
    link.LinkRequest();
    EXPECT_TRUE(browser.openedUrls.isEmpty());

    // A browser that has gone is still asked: a page request is what starts it again.
    browser.alive = false;
    openUrl(link, "http://a.example/");
    requestWindowInfo(link);
    drainEvents();
    EXPECT_TRUE(browser.openedUrls.isEmpty());
    // The count is 1, from the request just made: the one sent before any transport was set was
    // not kept for later.
    EXPECT_EQ(browser.pageRequests, 1);
    EXPECT_EQ(replies.count(), 0);
    EXPECT_FALSE(link.isWaiting());
}

TEST(LinkEndpoint, windowInfoRepliesInClassicFormAndSkipsNoPage) {
    FakeTransport browser;
    browser.queuePage(PageInfo{"http://a.example/,x", "A, B"});
    browser.queuePage(PageInfo{"about:blank", ""});
    browser.queuePage(std::nullopt);
    browser.queuePage(PageInfo{"http://b.example/", ""});
    LinkEndpoint link;
    link.setTransport(&browser);
    QSignalSpy replies(&link, &LinkEndpoint::replied);
    for (int i = 0; i < 4; ++i) {
        requestWindowInfo(link);
        // The answer must arrive before the next round, whose request would otherwise be dropped
        // as a second one in flight.
        drainEvents();
    }
    ASSERT_EQ(replies.count(), 2);
    // A comma in the URL goes out as %2C while the one in the title stays. A page without a title
    // shows its URL there, as the second reply does.
    EXPECT_EQ(replies[0][0].toString(), R"("http://a.example/%2Cx","Roamling - [A, B]")");
    EXPECT_EQ(replies[1][0].toString(), R"("http://b.example/","Roamling - [http://b.example/]")");
}

TEST(LinkEndpoint, requestWhileOneWaitsIsDropped) {
    FakeTransport browser;
    browser.holdReplies = true;
    browser.queuePage(PageInfo{"http://a.example/", "A"});
    LinkEndpoint link;
    link.setTransport(&browser);
    QSignalSpy replies(&link, &LinkEndpoint::replied);
    requestWindowInfo(link);
    requestWindowInfo(link);
    EXPECT_EQ(browser.pageRequests, 1);
    EXPECT_TRUE(link.isWaiting());
    // Open-URL requests are never held back by a waiting poll.
    openUrl(link, "http://c.example/");
    EXPECT_EQ(browser.openedUrls.size(), 1);
    // Releasing the held answer gives one reply for two requests and ends the wait, so the third
    // request reaches the browser as its second.
    ASSERT_TRUE(browser.releaseOne());
    EXPECT_EQ(replies.count(), 1);
    EXPECT_FALSE(link.isWaiting());
    requestWindowInfo(link);
    EXPECT_EQ(browser.pageRequests, 2);
}

TEST(LinkEndpoint, staleAnswerAfterTransportChangeIsIgnored) {
    FakeTransport oldBrowser;
    oldBrowser.holdReplies = true;
    oldBrowser.queuePage(PageInfo{"http://old.example/", "Old"});
    FakeTransport newBrowser;
    // Answers within the call, so the new page is already reported when the old browser's held
    // answer is released.
    newBrowser.answerAsync = false;
    newBrowser.queuePage(PageInfo{"http://new.example/", "New"});
    LinkEndpoint link;
    QSignalSpy replies(&link, &LinkEndpoint::replied);
    link.setTransport(&oldBrowser);
    requestWindowInfo(link);
    link.setTransport(&newBrowser);
    requestWindowInfo(link); // not dropped: the old request no longer counts
    ASSERT_TRUE(oldBrowser.releaseOne());
    ASSERT_EQ(replies.count(), 1);
    EXPECT_EQ(replies[0][0].toString(), R"("http://new.example/","Roamling - [New]")");
}

TEST(LinkEndpoint, transportDestroyedWhileWaitingFreesTheEndpoint) {
    auto browser = std::make_unique<FakeTransport>();
    browser->holdReplies = true;
    LinkEndpoint link;
    link.setTransport(browser.get());
    requestWindowInfo(link);
    EXPECT_TRUE(link.isWaiting());
    // The held answer can no longer be released, so the endpoint must notice the destruction
    // itself to stop waiting.
    browser.reset();
    EXPECT_FALSE(link.isWaiting());
    requestWindowInfo(link); // no transport any more: nothing, no crash
    // Declared after link and so destroyed before it: the endpoint outlives this transport as
    // well.
    FakeTransport next;
    next.answerAsync = false;
    next.queuePage(PageInfo{"http://n.example/", "N"});
    QSignalSpy replies(&link, &LinkEndpoint::replied);
    link.setTransport(&next);
    requestWindowInfo(link);
    EXPECT_EQ(replies.count(), 1);
}

} // namespace
