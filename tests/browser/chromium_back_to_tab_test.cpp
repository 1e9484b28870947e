// The Chromium link's side of the session list: which tab a session entry brings back, pages of incognito windows
// kept out, and the icon of each site read once.
#include "browser/chromium_link.h"
#include "event_loop.h"
#include "scripted_chromium.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Tab = ScriptedChromium::Tab;

// Gives a hidden tab in the default context unless told otherwise. A context of CTX-OTHER makes it
// an incognito tab for the link.
Tab tab(const char* id, const char* url, bool visible = false, const char* context = "CTX-DEFAULT") {
    Tab t;
    t.id = id;
    t.url = url;
    t.title = QStringLiteral("Page %1").arg(id);
    t.visible = visible;
    t.context = context;
    return t;
}

// The reply to an icon read: the document's origin, the media type and the bytes in Base64. The
// origin lets the link notice that the tab has gone on to another site since the read was asked
// for.
QJsonValue iconOf(const char* origin, const QByteArray& bytes = "PNGBYTES") {
    return QJsonArray{origin, "image/png", QString::fromLatin1(bytes.toBase64())};
}

class ChromiumBackToTabTest : public testing::Test {
protected:
    void start(std::vector<Tab> tabs) {
        channel = new FakeCdpChannel;
        // The scripted browser and its tabs are in place before the link exists, so the first
        // commands of the link already find someone to answer.
        browser = std::make_unique<ScriptedChromium>(channel);
        for (Tab& t : tabs)
            browser->addTab(std::move(t));
        link = std::make_unique<ChromiumLink>(std::unique_ptr<CdpChannel>(channel));
        link->setTimeouts({500, 300, 300});
        QObject::connect(link.get(), &BrowserTransport::pageIcon, &guard,
                         [this](const QString& url, const QString& type, const QByteArray& bytes) {
                             icons << QStringList{url, type, QString::fromLatin1(bytes)};
                         });
        // Lets the link attach to the tabs and hear from them; before that it does not know which
        // one is on show.
        spinFor(30);
    }

    // An empty result means that no answer came within a second. It is not the same as false,
    // which says that no tab shows the page.
    std::optional<bool> showPage(const QString& url) {
        std::optional<bool> found;
        link->showPage(url, [&](bool f) { found = f; });
        spinUntil([&] { return found.has_value(); }, 1000);
        return found;
    }

    std::optional<PageInfo> tick() {
        bool answered = false;
        std::optional<PageInfo> page;
        link->requestCurrentPage([&](std::optional<PageInfo> p) {
            answered = true;
            page = std::move(p);
        });
        spinUntil([&] { return answered; }, 1000);
        spinFor(20); // the icon read that follows a report
        EXPECT_TRUE(answered);
        return page;
    }

    FakeCdpChannel* channel = nullptr;
    std::unique_ptr<ScriptedChromium> browser;
    std::unique_ptr<ChromiumLink> link;
    // Context object of the pageIcon connection. It is declared after link and so destroyed before
    // it, which cuts the connection before the link is torn down.
    QObject guard;
    QList<QStringList> icons;
};

struct ShowCase {
    const char* name;
    std::vector<Tab> tabs;
    const char* wanted;
    const char* expected; // the tab brought forward, "" for none
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the cases to the existing fixture, so start() and showPage() can be used
// as they are.
class ShowPage : public ChromiumBackToTabTest, public testing::WithParamInterface<ShowCase> {};

TEST_P(ShowPage, bringsForwardTheTabThatShowsThePage) {
    const ShowCase& c = GetParam();
    start(c.tabs);
    const QString expected = QString::fromLatin1(c.expected);
    // A call that was never answered leaves the optional empty, which equals neither true nor
    // false, so it fails in both kinds of case.
    EXPECT_EQ(showPage(QString::fromLatin1(c.wanted)), !expected.isEmpty());
    // The whole list is compared, so a second tab brought forward by the same call would fail too.
    EXPECT_EQ(browser->activated(), expected.isEmpty() ? QStringList{} : QStringList{expected});
    if (!expected.isEmpty()) {
        // tabOnShow() follows what the tabs report, so the loop has to turn before it can name the
        // new tab.
        spinFor(20);
        EXPECT_EQ(link->tabOnShow(), expected) << "the tab brought forward is the one a click now goes to";
    }
    EXPECT_TRUE(browser->sent("Page.navigate").empty()) << "nothing is loaded again";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ShowPage,
    testing::Values(
        ShowCase{"exact", {tab("A", "http://h/a"), tab("B", "http://h/b", true)}, "http://h/a", "A"},
        ShowCase{"exactBeatsTheVisibleTabWithoutFragment",
                 {tab("A", "http://h/p#x"), tab("B", "http://h/p", true)},
                 "http://h/p#x",
                 "A"},
        ShowCase{"withoutTheFragment", {tab("A", "http://h/p#x"), tab("B", "http://h/b", true)}, "http://h/p#y", "A"},
        ShowCase{"theVisibleOneOfSeveral",
                 {tab("A", "http://h/p"), tab("B", "http://h/p", true), tab("C", "http://h/p")},
                 "http://h/p",
                 "B"},
        ShowCase{"aCommaInEitherForm", {tab("A", "http://h/a,b"), tab("B", "http://h/b", true)}, "http://h/a%2Cb", "A"},
        ShowCase{
            "notAnIncognitoTab", {tab("A", "http://h/p", true, "CTX-OTHER"), tab("B", "http://h/b")}, "http://h/p", ""},
        ShowCase{"noTabShowsIt", {tab("A", "http://h/a", true)}, "http://h/other", ""},
        ShowCase{"anotherQueryIsAnotherPage", {tab("A", "http://h/a?x=1", true)}, "http://h/a?x=2", ""}),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST_F(ChromiumBackToTabTest, anIncognitoPageOnShow_isNotReported_norItsIconRead) {
    Tab secret = tab("S", "http://secret.example/", true, "CTX-OTHER");
    secret.icon = iconOf("http://secret.example");
    Tab own = tab("A", "http://own.example/");
    own.icon = iconOf("http://own.example");
    start({own, secret});
    // The link does know that the incognito tab is on show; it is the report that stays empty, not
    // the picture of the tabs.
    ASSERT_EQ(link->tabOnShow(), QString("S"));
    EXPECT_FALSE(tick().has_value());
    EXPECT_TRUE(browser->sent("Page.getNavigationHistory").empty()) << "its history is not even read";
    browser->switchTo("A");
    spinFor(20);
    const auto page = tick();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://own.example/");
    // The list names A alone, so S was not asked for its icon during the time it was on show.
    EXPECT_EQ(browser->iconReads(), QStringList{"A"});
}

TEST_F(ChromiumBackToTabTest, aSitesIcon_isReadOnce_atTheFirstReportOfThatSite) {
    Tab a = tab("A", "http://site.example/a", true);
    a.icon = iconOf("http://site.example");
    Tab b = tab("B", "http://site.example/b");
    b.icon = iconOf("http://site.example");
    Tab c = tab("C", "https://other.example/", false);
    c.icon = QJsonValue(); // the page has no icon of its own origin
    start({a, b, c});
    tick();
    tick();
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons[0], (QStringList{"http://site.example/a", "image/png", "PNGBYTES"}));
    browser->switchTo("B");
    spinFor(20);
    tick();
    browser->switchTo("C");
    spinFor(20);
    tick();
    tick(); // a site whose read found nothing is not asked again at the same page
    // B is missing because its site was already read through A. C was reported twice but read
    // once, and as it had no icon, the number of icons passed on stays at one.
    EXPECT_EQ(browser->iconReads(), (QStringList{"A", "C"}));
    EXPECT_EQ(icons.size(), 1);
}

TEST_F(ChromiumBackToTabTest, icons_onlyForSitesTheUiWants_andOnlyWhenTheDocumentIsStillOfThatSite) {
    Tab a = tab("A", "http://known.example/", true);
    a.icon = iconOf("http://known.example");
    Tab b = tab("B", "http://moved.example/");
    b.icon = iconOf("http://elsewhere.example"); // the tab went on to another site before the read ran
    start({a, b});
    // Turns down an address that contains "known", so no read is sent for A, while B passes.
    link->setIconWanted([](const QString& url) { return !url.contains("known"); });
    tick();
    EXPECT_TRUE(browser->iconReads().isEmpty());
    browser->switchTo("B");
    spinFor(20);
    tick();
    // B was read, but the origin that came back is elsewhere.example and the report was for
    // moved.example, so the bytes must not be passed on as that site's icon.
    EXPECT_TRUE(icons.isEmpty());
    // Its site is tried again at a later report, since what was read was another site's.
    tick();
    EXPECT_EQ(browser->iconReads(), (QStringList{"B", "B"}));
}

} // namespace
