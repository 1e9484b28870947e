// The page monitor: window-info requests on each tick and the session list they fill.
#include "zop_form_fixture.h"

#include <QLabel>
#include <QListWidget>

namespace {

class MonitorTest : public ZopFormTest {
protected:
    void SetUp() override { startShown(BaseIni); }
    void grab(std::optional<PageInfo> page) {
        fake->queuePage(std::move(page));
        form->GrabTimer_Timer();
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

TEST_F(MonitorTest, titlesWithCommasAndEmptyTitles_areListedAsTheyWillBeStored) {
    grab(PageInfo{"http://c.example/", "Hello, world"});
    grab(PageInfo{"http://d.example/a,b", ""});
    EXPECT_EQ(items(), (QStringList{QStringLiteral("http://d.example/a\u201Ab,http://d.example/a%2Cb"),
                                    QStringLiteral("Hello\u201A world,http://c.example/")}));
}

TEST_F(MonitorTest, noPageOnShow_changesNothing) {
    grab(std::nullopt);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(form->lastWindowInfo().isEmpty());
}

TEST_F(MonitorTest, malformedReplies_areIgnoredButRemembered) {
    auto* label = child<QLabel>("GrabLabel");
    for (const char* reply : {"", "\"no comma here\"", "\"u\",\"x\"", ",", "\"a\",\"Roamling - [\""}) {
        label->setText(QString::fromUtf8(reply));
        form->GrabLabel_Change();
        EXPECT_EQ(form->lastWindowInfo(), QString::fromUtf8(reply));
    }
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(MonitorTest, heldRequest_isNotStackedByTheNextTick) {
    fake->holdReplies = true;
    fake->queuePage(PageInfo{"http://a.example/", "A"});
    form->GrabTimer_Timer();
    form->GrabTimer_Timer();
    EXPECT_EQ(fake->pageRequests, 1);
    EXPECT_TRUE(fake->releaseOne());
    EXPECT_EQ(items(), QStringList{"A,http://a.example/"});
    form->GrabTimer_Timer();
    EXPECT_EQ(fake->pageRequests, 2);
}

TEST_F(MonitorTest, runsInToolbarModeToo) {
    form->ToolbarBtn_Click();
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
