// A browser that is missing, ends at once, hangs or sends nonsense over the extension link: the agent window keeps
// its event loop turning while clicks and monitor polls go on, and nothing crashes. The browser is a real process
// started through StartBrowser as in production (the separate window's start), and it reaches the agent's socket
// as its native host would.
#include "browser/browser_start.h"
#include "browser_home.h"
#include "event_loop.h"
#include "event_loop_gap.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "ui/main/zop_form.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

class BrowserFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The browser profile and the link's socket go under the scratch home, never the real user's.
        ASSERT_TRUE(m_home.isValid());
        const QString runtime = m_home.filePath("run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_home.setEnv("XDG_RUNTIME_DIR", runtime);
        m_home.setEnv("ROAMLING_BROWSER_FLAGS", QString());
        m_home.setEnv("FAKE_BROWSER_LOG", logPath());
        QDir().mkpath(browserDir());
    }
    void TearDown() override {
        form.reset();
        qunsetenv("FAKE_BROWSER_MODE");
    }

    QString browserDir() const { return m_home.filePath("netscape"); }
    QString logPath() const { return m_home.filePath("browser.log"); }
    void installBrowser() { ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_BROWSER), browserDir() + "/chromium")); }

    void start(const char* mode) {
        qputenv("FAKE_BROWSER_MODE", mode);
        dir.write("[ZOP]\nMyName=Bob\nGrabTime=1\nFavorite=Fav,http://fav.example/\nNetscape=" +
                  browserDir().toStdString() + "\n");
        form = std::make_unique<ZopForm>([this](const QString& netscape, const QString& linkMode, QObject* parent) {
            auto started = StartBrowser(netscape, linkMode, parent);
            transport = started.get();
            return started;
        });
        // A directory left without a browser would otherwise be filled with one of the machine's.
        form->setBrowserDetector([] { return QString(); });
        ASSERT_TRUE(form->Form_Load());
        form->show();
    }

    // Clicks and polls for a while; the loop must never stall past the bound.
    int exercise(int ms = 3500, qint64 boundMs = EventLoopGap::BoundMs) {
        auto* fav = form->findChild<QToolButton*>("FavBtn");
        EXPECT_NE(fav, nullptr);
        if (!fav)
            return 0;
        EventLoopGap gap;
        int clicks = 0;
        gap.run(ms, 50, [&] {
            QTest::mouseClick(fav, Qt::LeftButton);
            ++clicks;
            // The monitor's tick, as its interval ending gives it.
            QMetaObject::invokeMethod(form->findChild<QTimer*>("GrabTimer"), "timeout");
        });
        EXPECT_LT(gap.longestMs(), boundMs) << "ticks: " << gap.ticks();
        return clicks;
    }

    QStringList logged() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList commandsSeen() const {
        QStringList commands = logged();
        commands.removeAll("start");
        return commands;
    }
    QStringList grabbed() const {
        QStringList texts;
        auto* list = form->findChild<QListWidget*>("GrabList");
        for (int i = 0; list && i < list->count(); ++i)
            texts << list->item(i)->text().left(80);
        return texts;
    }

    TempWinDir dir;
    MessageRecorder boxes;
    std::unique_ptr<ZopForm> form;
    // The link the window started, nullptr for none; the window owns it.
    BrowserTransport* transport = nullptr;

private:
    BrowserHome m_home;
};

TEST_F(BrowserFaultTest, wellBehavedFakeBrowser_isDrivenAndGrabbed) {
    installBrowser();
    start("normal");
    exercise(2500);
    EXPECT_TRUE(commandsSeen().contains("navigate"));
    EXPECT_EQ(grabbed(), QStringList{"Fake page,http://fake.example/page"});
    EXPECT_TRUE(transport->isAlive());
    EXPECT_EQ(logged().count("start"), 1) << "connected: no click starts it again";
    EXPECT_TRUE(boxes.informed.isEmpty());
}

TEST_F(BrowserFaultTest, noBrowserInTheDirectory_clicksDoNothing) {
    start("normal");
    EXPECT_EQ(transport, nullptr);
    exercise(500);
    EXPECT_TRUE(grabbed().isEmpty());
}

// One start per click at most, never a loop, and the user told once that the browser does not stay.
TEST_F(BrowserFaultTest, aBrowserThatEndsAtOnce_isStartedOncePerClick_andTheUserToldOnce) {
    installBrowser();
    start("exit");
    const int clicks = exercise();
    // The clicks that waited on the last start make one more of their own once it ended.
    spinFor(1500);
    const int starts = logged().count("start");
    EXPECT_GE(starts, 3);
    EXPECT_LE(starts, clicks + 1) << "the agent's own start, then at most one per click";
    spinFor(1000);
    EXPECT_EQ(logged().count("start"), starts) << "nothing starts it without a click";
    EXPECT_TRUE(spinUntil([&] { return !boxes.informed.isEmpty(); }, 2000));
    EXPECT_EQ(boxes.informed.size(), 1) << boxes.informed.join(" | ").toStdString();
    EXPECT_TRUE(grabbed().isEmpty());
}

struct Misbehaviour {
    const char* mode;
    bool readsCommands; // the browser got our commands before it went wrong
};

// Test names stay the same from run to run.
void PrintTo(const Misbehaviour& m, std::ostream* os) {
    *os << m.mode;
}

class MisbehavingBrowser : public BrowserFaultTest, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingBrowser, windowStaysResponsiveAndGrabsNothing) {
    const Misbehaviour& m = GetParam();
    installBrowser();
    start(m.mode);
    exercise();
    EXPECT_TRUE(grabbed().isEmpty());
    if (m.readsCommands) {
        EXPECT_FALSE(commandsSeen().isEmpty());
    }
    // Shutting the link down with requests still pending must not hang or crash either.
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingBrowser,
                         ::testing::Values(Misbehaviour{"silent", true}, Misbehaviour{"truncated", true},
                                           Misbehaviour{"impossible", false}, Misbehaviour{"garbage", true},
                                           Misbehaviour{"flood", false}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A frame just below the cap is a valid page: it must not freeze the window, and what follows it still arrives.
TEST_F(BrowserFaultTest, aFrameJustBelowTheCap_keepsTheWindowResponsive_andTheLinkWorking) {
    installBrowser();
    start("huge");
    // Parsing a megabyte takes a moment under ASan; freezing is what must not happen.
    exercise(3500, 2 * EventLoopGap::BoundMs);
    EXPECT_TRUE(commandsSeen().contains("navigate"));
    EXPECT_EQ(grabbed().size(), 1);
}

} // namespace
