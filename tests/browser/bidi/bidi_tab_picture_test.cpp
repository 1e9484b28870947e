/*
 * Feeds trees, events and page reports by hand into the model of Firefox's tabs and checks which
 * tab it considers on show. No server or event loop is involved, so the order of the calls in a
 * test is the order in which the messages arrive. A tree supplies the tabs, reports add visibility
 * and title, and navigation events change URLs. The picture counts as decided at the first visible
 * report, or once no tab is left to wait for. The last test covers the step before this, where a
 * script message is unpacked into context and data.
 */
#include "browser/bidi_tab_picture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

// Kept in the global namespace, where QString is declared, so that GoogleTest's lookup finds it.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

QJsonObject tree(const QStringList& contextsAndUrls) {
    QJsonArray contexts;
    for (int i = 0; i + 1 < contextsAndUrls.size(); i += 2)
        contexts.append(QJsonObject{{"context", contextsAndUrls[i]},
                                    {"url", contextsAndUrls[i + 1]},
                                    {"parent", QJsonValue::Null},
                                    {"userContext", "default"},
                                    {"clientWindow", "w1"}});
    return {{"contexts", contexts}};
}

// An event's params travel in the message's result field, the one a command's reply would use.
BidiMessage event(const QString& method, const QJsonObject& params) {
    BidiMessage m;
    m.kind = BidiMessage::Kind::Event;
    m.method = method;
    m.result = params;
    return m;
}

// The four strings stand in the order in which handleReport reads them; a wrong length or type
// makes it refuse the whole report.
QJsonArray report(const QString& why, const QString& visibility, const QString& title, const QString& href) {
    return {why, visibility, title, href};
}

// Starts with tabs a and b known from the tree alone: neither has reported, so nothing is on show
// and the picture is undecided.
class BidiTabPictureTest : public ::testing::Test {
protected:
    BidiTabPictureTest() { picture.setTree(tree({"a", "http://h/1", "b", "http://h/2"})); }
    // Dereferences the result of find without a check, so a test may ask just for contexts that
    // the picture holds at that moment.
    const BidiTab& tab(const QString& context) { return *picture.find(context); }
    BidiTabPicture picture;
};

// A title counts as known while it belongs to the document at the tab's URL. The steps run through
// the orders in which report and navigation can arrive.
TEST_F(BidiTabPictureTest, title_belongsToTheDocumentItCameFrom) {
    // The new document's script reports before Firefox says the navigation committed.
    picture.handleReport("a", report("new", "visible", "New", "http://h/new"));
    EXPECT_FALSE(tab("a").titleKnown());
    picture.handleEvent(event("browsingContext.navigationCommitted", {{"context", "a"}, {"url", "http://h/new"}}));
    EXPECT_TRUE(tab("a").titleKnown());
    EXPECT_EQ(tab("a").title, "New");
    // Same document: the title stays.
    picture.handleEvent(event("browsingContext.fragmentNavigated", {{"context", "a"}, {"url", "http://h/new#part"}}));
    EXPECT_TRUE(tab("a").titleKnown());
    EXPECT_EQ(tab("a").url, "http://h/new#part");
    // Another document: unknown until its page reports.
    picture.handleEvent(event("browsingContext.navigationCommitted", {{"context", "a"}, {"url", "http://h/other"}}));
    EXPECT_FALSE(tab("a").titleKnown());
    // Back to a page kept in the back-forward cache: no navigation event, only the page's own report.
    picture.handleReport("a", report("show", "visible", "New", "http://h/new#part"));
    EXPECT_TRUE(tab("a").titleKnown());
    EXPECT_EQ(tab("a").url, "http://h/new#part");
    // A navigation that only started leaves the old page on show.
    picture.handleEvent(event("browsingContext.navigationStarted", {{"context", "a"}, {"url", "http://h/slow"}}));
    EXPECT_EQ(tab("a").url, "http://h/new#part");
}

// Context f has a parent and is never added, so the commit and the report that name it later find
// no tab. The malformed reports name the real tab a, one with two strings, one not an array and
// one with a number as visibility, and must change nothing either.
TEST_F(BidiTabPictureTest, framesAndStrangers_areIgnored) {
    EXPECT_FALSE(picture.handleEvent(
        event("browsingContext.contextCreated", {{"context", "f"}, {"url", "http://h/frame"}, {"parent", "a"}})));
    EXPECT_FALSE(picture.handleEvent(event("browsingContext.navigationCommitted", {{"context", "f"}, {"url", "x"}})));
    EXPECT_FALSE(picture.handleReport("f", report("new", "visible", "Frame", "http://h/frame")));
    for (const QJsonValue& bad : {QJsonValue(QJsonArray{"new", "visible"}), QJsonValue("visible"),
                                  QJsonValue(QJsonArray{"new", 1, "t", "http://h/1"})})
        EXPECT_FALSE(picture.handleReport("a", bad));
    EXPECT_EQ(picture.tabs().size(), 2u);
    // Two of the refused reports said "visible"; had one been taken, the picture would be decided
    // now.
    EXPECT_FALSE(picture.decided());
}

// One visible report settles the matter at once; hidden ones settle it when the last tab is
// accounted for.
TEST_F(BidiTabPictureTest, decision_firstVisibleAnswer_elseOnceEveryTabIsKnown) {
    EXPECT_FALSE(picture.decided());
    picture.handleReport("b", report("read", "visible", "Two", "http://h/2"));
    ASSERT_TRUE(picture.decided()); // "a" has not answered, and need not
    EXPECT_EQ(picture.onShow()->context, "b");

    BidiTabPicture minimised;
    minimised.setTree(tree({"a", "http://h/1", "b", "http://h/2", "c", "http://h/3"}));
    minimised.handleReport("b", report("read", "hidden", "Two", "http://h/2"));
    // Tab a is given up on, which counts as accounted for. With b hidden that leaves c, and its
    // report completes the picture.
    minimised.markUnanswered("a");
    EXPECT_FALSE(minimised.decided());
    minimised.handleReport("c", report("read", "hidden", "Three", "http://h/3"));
    ASSERT_TRUE(minimised.decided());
    // Every answer was "hidden" or missing, so no tab is on show and callers must test for that.
    // bestGuess still names a tab, passing over a because its page never answered.
    EXPECT_FALSE(minimised.onShow());
    EXPECT_EQ(minimised.bestGuess()->context, "b"); // the first whose page answered
}

// Trees can arrive late, so a second one must neither wipe out titles and visibility learnt from
// reports nor drop a tab that an event added.
TEST_F(BidiTabPictureTest, tree_keepsWhatEventsSaid_andTabsOpenedSince) {
    BidiTabPicture p;
    p.setTree(tree({"a", "http://h/1"}));
    p.handleReport("a", report("new", "visible", "One", "http://h/1"));
    // The empty braces give a JSON null as parent, which makes n a tab and not a frame.
    p.handleEvent(event("browsingContext.contextCreated", {{"context", "n"}, {"url", "about:blank"}, {"parent", {}}}));
    // This tree doesn't list n, as if it had been made before the tab opened; n has to survive it.
    p.setTree(tree({"a", "http://h/1"}));
    ASSERT_EQ(p.tabs().size(), 2u);
    EXPECT_EQ(p.onShow()->title, "One");
    EXPECT_EQ(p.tabs()[1].context, "n");
    // A later tree names what Firefox restored into the blank tab; it changes no tab that shows a page.
    EXPECT_TRUE(p.hasBlankTabs());
    // Tab n is still at about:blank and takes the URL from the tree. Tab a shows a page, so the
    // older URL given for it is ignored.
    p.updateBlankUrls(tree({"a", "http://h/stale", "n", "http://h/restored"}));
    EXPECT_EQ(p.tabs()[0].url, "http://h/1");
    EXPECT_EQ(p.tabs()[1].url, "http://h/restored");
    EXPECT_FALSE(p.hasBlankTabs());
    p.handleEvent(event("browsingContext.contextDestroyed", {{"context", "a"}}));
    // Tab n remains but never reported itself visible, so closing a leaves no tab on show.
    EXPECT_FALSE(p.onShow());
}

TEST_F(BidiTabPictureTest, findByUrl_exactFirst_thenWithoutFragment_theTabOnShowFirstInEach) {
    BidiTabPicture p;
    p.setTree(tree({"a", "http://h/p#x", "b", "http://h/p", "c", "http://h/p#y", "d", "http://h/p"}));
    p.handleReport("d", report("read", "visible", "P", "http://h/p"));
    QStringList order;
    for (const BidiTab& t : p.findByUrl("http://h/p"))
        order << t.context;
    EXPECT_EQ(order, (QStringList{"d", "b", "a", "c"}));
    EXPECT_TRUE(p.findByUrl("http://h/q").empty());
}

// The private start page marks the window and not just the tab. Tab p1 must stay private after it
// moves on to an ordinary URL, and p2, opened in w2 afterwards, must be private although it never
// showed that page.
TEST_F(BidiTabPictureTest, aWindowThatOpenedOnThePrivatePage_isPrivate_withAllItsTabs) {
    auto created = [](const QString& context, const QString& window) {
        return event("browsingContext.contextCreated",
                     {{"context", context}, {"url", "about:blank"}, {"parent", {}}, {"clientWindow", window}});
    };
    picture.handleEvent(created("p1", "w2"));
    picture.handleEvent(
        event("browsingContext.navigationCommitted", {{"context", "p1"}, {"url", "about:privatebrowsing"}}));
    picture.handleEvent(event("browsingContext.navigationCommitted", {{"context", "p1"}, {"url", "http://h/secret"}}));
    picture.handleEvent(created("p2", "w2"));
    EXPECT_TRUE(tab("p1").isPrivate);
    EXPECT_TRUE(tab("p2").isPrivate);
    EXPECT_FALSE(tab("a").isPrivate); // window w1
}

// A page can send script messages of its own, so the channel name has to match. What comes back is
// the context of the source and the data turned into plain JSON.
TEST(BidiChannelMessage, takesOnlyOurChannel_andPlainData) {
    auto message = [](const QString& channel, const QJsonObject& data) {
        return event("script.message",
                     {{"channel", channel}, {"data", data}, {"source", QJsonObject{{"realm", "r"}, {"context", "a"}}}});
    };
    // The wire form wraps each value with its type; after unpacking, this is the plain array
    // ["x"]. An object as data is refused even on the right channel.
    const QJsonObject data{{"type", "array"}, {"value", QJsonArray{QJsonObject{{"type", "string"}, {"value", "x"}}}}};
    const auto ours = BidiChannelMessage(message("ours", data), "ours");
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours->first, "a");
    EXPECT_EQ(ours->second, QJsonValue(QJsonArray{"x"}));
    EXPECT_FALSE(BidiChannelMessage(message("page's", data), "ours"));
    EXPECT_FALSE(BidiChannelMessage(message("ours", {{"type", "object"}, {"value", QJsonArray{}}}), "ours"));
}
} // namespace
