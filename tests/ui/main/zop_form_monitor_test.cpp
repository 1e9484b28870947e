// The page monitor: window-info requests on each tick and the session list they fill.
#include "zop_form_fixture.h"

#include "ui/main/session_list.h"

#include <QAction>
#include <QListWidget>

namespace {

class MonitorTest : public ZopFormTest {
protected:
    void SetUp() override { startShown(BaseIni); }
    void grab(std::optional<PageInfo> page) {
        fake->queuePage(std::move(page));
        tick();
        settle();
    }
    QStringList items() const {
        QStringList texts;
        auto* list = form->findChild<QListWidget*>("GrabList");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    int selectedRow() const { return form->findChild<QListWidget*>("GrabList")->currentRow(); }
    // The session list's Clear List, which leaves the monitor's memory of the last reply as it was.
    void clearList() const { child<QAction>("ClearList")->trigger(); }
};

TEST_F(MonitorTest, everyChangeOfPage_goesOnTopAndIsSelected) {
    const PageInfo a{"http://a.example/", "A"};
    const PageInfo b{"http://b.example/", "B"};
    grab(a);
    grab(b);
    grab(a);
    EXPECT_EQ(items(), (QStringList{"A,http://a.example/", "B,http://b.example/", "A,http://a.example/"}));
    EXPECT_EQ(selectedRow(), 0);
}

TEST_F(MonitorTest, samePageTwice_isListedOnce) {
    grab(PageInfo{"http://a.example/", "A"});
    grab(PageInfo{"http://a.example/", "A"});
    EXPECT_EQ(items(), QStringList{"A,http://a.example/"});
}

// A chat's unread counter or a clock in the title: the newest entry takes the new title; only another address, or
// the same one after another page, is a new entry.
TEST_F(MonitorTest, titleChangesOfTheNewestPage_updateItsEntry) {
    const struct {
        const char* name;
        std::vector<PageInfo> pages;
        QStringList listed;
    } cases[] = {
        {"counterTicks",
         {{"http://chat.example/", "(1) Chat"},
          {"http://chat.example/", "(2) Chat"},
          {"http://chat.example/", "(3) Chat"}},
         {"(3) Chat,http://chat.example/"}},
        {"otherPageBetween",
         {{"http://chat.example/", "(1) Chat"}, {"http://b.example/", "B"}, {"http://chat.example/", "(2) Chat"}},
         {"(2) Chat,http://chat.example/", "B,http://b.example/", "(1) Chat,http://chat.example/"}},
        {"sameTitleOtherAddress",
         {{"http://a.example/1", "Same"}, {"http://a.example/2", "Same"}},
         {"Same,http://a.example/2", "Same,http://a.example/1"}},
    };
    for (const auto& c : cases) {
        clearList();
        for (const PageInfo& page : c.pages)
            grab(page);
        EXPECT_EQ(items(), c.listed) << c.name;
        EXPECT_EQ(selectedRow(), 0) << c.name;
    }
}

// What a page sends is cut to what a record stores and loses its control characters before the list sees it; a
// script or data page is not recorded, as it is not imported or dropped.
TEST_F(MonitorTest, whatPagesSend_isBoundedCleanedAndScriptPagesSkipped) {
    grab(PageInfo{QStringLiteral("http://big.example/") + QString(1 << 20, QLatin1Char('u')),
                  QString(1 << 20, QLatin1Char('t'))});
    ASSERT_EQ(items().size(), 1);
    EXPECT_LE(items()[0].size(), SessionList::ShownRecordLength + 1) << "shown cut, so a repaint costs no more";
    grab(PageInfo{QStringLiteral("http://nul.example/"), QString::fromUtf8("a\0b\x01\x1F\tc", 7)});
    EXPECT_EQ(items()[0], QStringLiteral("ab\tc,http://nul.example/"));
    grab(PageInfo{QStringLiteral("javascript:alert(1)"), QStringLiteral("Script")});
    grab(PageInfo{QStringLiteral("data:text/html,<b>x</b>"), QStringLiteral("Data")});
    EXPECT_EQ(items().size(), 2);
}

TEST_F(MonitorTest, titlesWithCommasAndEmptyTitles_areListedAsTheyWillBeStored) {
    grab(PageInfo{"http://c.example/", "Hello, world"});
    grab(PageInfo{"http://d.example/a,b", ""});
    EXPECT_EQ(items(), (QStringList{QStringLiteral("http://d.example/a\u201Ab,http://d.example/a%2Cb"),
                                    QStringLiteral("Hello\u201A world,http://c.example/")}));
}

// No page on show is no reply: the page shown before it is still the last one seen, so it is not listed again.
TEST_F(MonitorTest, noPageOnShow_changesNothing) {
    grab(std::nullopt);
    EXPECT_TRUE(items().isEmpty());
    grab(PageInfo{"http://a.example/", "A"});
    clearList();
    grab(std::nullopt);
    EXPECT_TRUE(items().isEmpty());
    grab(PageInfo{"http://a.example/", "A"});
    EXPECT_TRUE(items().isEmpty()) << "the same page as before no page on show";
}

// A malformed reply lists nothing but becomes the last reply seen, so it is not examined again on each tick, and
// the page before it, shown again, is a change.
TEST_F(MonitorTest, malformedReplies_areIgnoredButRemembered) {
    const QString page = QStringLiteral("\"http://a.example/\",\"Roamling - [A]\"");
    for (const char* malformed : {"", "\"no comma here\"", "\"u\",\"x\"", ",", "\"a\",\"Roamling - [\""}) {
        reply(page);
        clearList();
        reply(QString::fromUtf8(malformed));
        EXPECT_TRUE(items().isEmpty()) << malformed;
        reply(page);
        EXPECT_EQ(items(), QStringList{"A,http://a.example/"}) << malformed;
    }
}

TEST_F(MonitorTest, heldRequest_isNotStackedByTheNextTick) {
    fake->holdReplies = true;
    fake->queuePage(PageInfo{"http://a.example/", "A"});
    tick();
    tick();
    EXPECT_EQ(fake->pageRequests, 1);
    EXPECT_TRUE(fake->releaseOne());
    EXPECT_EQ(items(), QStringList{"A,http://a.example/"});
    tick();
    EXPECT_EQ(fake->pageRequests, 2);
}

TEST_F(MonitorTest, runsInToolbarModeToo) {
    press("ToolbarBtn");
    grab(PageInfo{"http://a.example/", "A"});
    EXPECT_EQ(items(), QStringList{"A,http://a.example/"});
}

TEST_F(MonitorTest, thousandsOfPages_keepTheNewestThousandInOrder) {
    fake->answerAsync = false;
    for (int i = 0; i < 3000; ++i)
        grab(PageInfo{QStringLiteral("http://p%1.example/").arg(i), QStringLiteral("P%1").arg(i)});
    const QStringList all = items();
    ASSERT_EQ(all.size(), 1000);
    EXPECT_EQ(all.front(), "P2999,http://p2999.example/");
    EXPECT_EQ(all.back(), "P2000,http://p2000.example/");
    EXPECT_EQ(selectedRow(), 0);
}

} // namespace
