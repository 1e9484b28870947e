// The Firefox link's side of the session list: which tab a session entry brings back (and its window raised),
// pages of private windows kept out, and the icon of each site read once.
#include "browser/bidi_transport.h"
#include "event_loop.h"
#include "fake_bidi_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// QString lives in the global namespace, and GoogleTest finds PrintTo by argument-dependent
// lookup, so this overload has to stay outside the anonymous namespace below. Without it a failed
// comparison would not print the text in a readable form.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Tab = FakeBidiServer::Tab;
// Upper bound for a wait, well above the 400 ms that is the longest time-out start() sets. A wait
// ends as soon as its condition holds, so a passing test doesn't spend this time.
constexpr int WaitMs = 3000;

// The title is derived from the context id, so tab("a", ...) is called "Title a"; the window
// raiser's expected title relies on that. Tabs are hidden and share window w1 unless a test says
// otherwise.
Tab tab(const char* context, const char* url, const char* visibility = "hidden", const char* window = "w1") {
    Tab t{context, url, QStringLiteral("Title %1").arg(context), visibility};
    t.window = window;
    return t;
}

class BidiBackToTabTest : public testing::Test {
protected:
    // Returns void because ASSERT_TRUE needs it. The server's tabs are in place before the
    // transport exists, so the first tree it reads already holds them.
    void start(std::vector<Tab> tabs) {
        const QString file = m_dir.filePath("WebDriverBiDiServer.json");
        server.writeServerFile(file);
        server.tabs = std::move(tabs);
        transport = std::make_unique<BidiTransport>(file);
        BidiTransport::Timeouts t;
        t.readMs = 400;
        t.retryMs = 50;
        t.endMs = 300;
        transport->setTimeouts(t);
        // The window raiser receives this pid, which is why the raised entries are expected to
        // begin with "0".
        transport->setBrowserPid(0);
        transport->setWindowRaiser([this](qint64 pid, const QString& title) {
            raised << QStringList{QString::number(pid), title};
        });
        // The guard is the connection's context object. It is declared after the transport and so
        // destroyed before it, which cuts the connection before the transport's destructor runs.
        QObject::connect(transport.get(), &BrowserTransport::pageIcon, &guard,
                         [this](const QString& url, const QString& type, const QByteArray& bytes) {
                             icons << QStringList{url, type, QString::fromLatin1(bytes)};
                         });
        ASSERT_TRUE(runLoopUntil([&] { return transport->sessionOpen() && transport->tabs().decided(); }, WaitMs));
    }

    // Empty means the callback did not run within WaitMs, so a comparison with false fails on a
    // missing answer instead of taking it for "not found".
    std::optional<bool> showPage(const QString& url) {
        std::optional<bool> found;
        transport->showPage(url, [&](bool f) { found = f; });
        runLoopUntil([&] { return found.has_value(); }, WaitMs);
        return found;
    }

    // An empty page is a valid answer, so a separate flag records that the callback ran.
    std::optional<PageInfo> tick() {
        bool answered = false;
        std::optional<PageInfo> page;
        transport->requestCurrentPage([&](std::optional<PageInfo> p) {
            answered = true;
            page = std::move(p);
        });
        runLoopUntil([&] { return answered; }, WaitMs);
        runLoopFor(30); // the icon read that follows a report
        EXPECT_TRUE(answered);
        return page;
    }

    QStringList activations() const { return server.log.filter("browsingContext.activate"); }

    QTemporaryDir m_dir;
    FakeBidiServer server;
    std::unique_ptr<BidiTransport> transport;
    QObject guard;
    QList<QStringList> raised;
    QList<QStringList> icons;
};

TEST_F(BidiBackToTabTest, theTabShowingThePage_isSelected_andItsWindowRaised) {
    // Tabs a and b differ by the fragment alone, while c and d share one URL and differ in
    // visibility. Each lookup therefore has two candidates and tests one rule of preference.
    start(
        {tab("a", "http://h/p#x"), tab("b", "http://h/p"), tab("c", "http://h/q"), tab("d", "http://h/q", "visible")});
    EXPECT_EQ(showPage("http://h/q"), true);       // the one on show of two
    EXPECT_EQ(showPage("http://h/p#x"), true);     // exact, though b matches without the fragment
    EXPECT_EQ(showPage("http://h/p#other"), true); // without the fragment: a, now on show, before b
    EXPECT_EQ(activations(),
              (QStringList{"browsingContext.activate d", "browsingContext.activate a", "browsingContext.activate a"}));
    ASSERT_EQ(raised.size(), 3);
    EXPECT_EQ(raised.back(), (QStringList{"0", "Title a"}));
    // An unknown URL answers false and leaves the activation count at 3.
    EXPECT_EQ(showPage("http://h/none"), false);
    EXPECT_EQ(activations().size(), 3);
    EXPECT_TRUE(server.log.filter("browsingContext.navigate").isEmpty()) << "nothing is loaded again";
}

TEST_F(BidiBackToTabTest, aPrivateWindowsPages_areNotReported_notBroughtBack_andTheirIconsNotRead) {
    Tab secret = tab("s", "http://secret.example/", "visible", "w2");
    secret.icon = QStringList{"http://secret.example", "image/png", "UE5H"};
    Tab own = tab("a", "http://own.example/");
    own.icon = QStringList{"http://own.example", "image/png", "UE5H"};
    // Tab p shows the private start page in w2, which marks that window as private. The secret tab
    // is in the same window and is the visible one, so the tick has a page it must hold back.
    start({own, tab("p", "about:privatebrowsing", "hidden", "w2"), secret});
    EXPECT_FALSE(tick().has_value());
    EXPECT_EQ(showPage("http://secret.example/"), false);
    server.show("a");
    runLoopFor(30);
    const auto page = tick();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://own.example/");
    // The secret tab was on show during the first tick and has an icon too, yet a's is the single
    // one read.
    EXPECT_EQ(server.iconReads, QStringList{"a"});
}

TEST_F(BidiBackToTabTest, aSitesIcon_isReadOnce_andOnlyWhenTheUiWantsIt) {
    Tab a = tab("a", "http://site.example/a", "visible");
    a.icon = QStringList{"http://site.example", "image/png", "UE5H"};
    Tab b = tab("b", "http://site.example/b");
    b.icon = a.icon;
    Tab c = tab("c", "http://known.example/");
    c.icon = QStringList{"http://known.example", "image/png", "UE5H"};
    start({a, b, c});
    // Refuses the icon of tab c, so showing c later must not add a read.
    transport->setIconWanted([](const QString& url) { return !url.contains("known"); });
    tick();
    tick();
    // Tab b has another URL but the same icon origin as a, so the icon already read for a has to
    // serve it as well.
    server.show("b");
    runLoopFor(30);
    tick();
    server.show("c");
    runLoopFor(30);
    tick();
    EXPECT_EQ(server.iconReads, QStringList{"a"});
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons[0], (QStringList{"http://site.example/a", "image/png", "PNG"}));
}

} // namespace
