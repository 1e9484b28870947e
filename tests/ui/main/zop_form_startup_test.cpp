// Start-up and shut-down: the fatal path, the first run, the restored position, the monitor interval, defaults.
#include "zop_form_fixture.h"

#include "event_loop.h"

#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/conf_zop.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>

namespace {

std::string zop(const char* key) {
    return ReadIniString(SettingsFile, "ZOP", key);
}

TEST_F(ZopFormTest, Form_Load_nameOnly_runsFirstRunDialogBeforeTheWindowShows) {
    dir.write("[ZOP]\r\nMyName=Bob\r\n");
    makeForm();
    QString seen;
    bool topmostDuringDialog = true;
    closeNextModal([&](QWidget* modal) {
        seen = modal->objectName();
        topmostDuringDialog = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    ASSERT_TRUE(form->Form_Load());

    EXPECT_EQ(messages.informed, QStringList{"The first step in using Roamling is to configure the path to Netscape"});
    EXPECT_EQ(seen, "ConfZop");
    EXPECT_FALSE(topmostDuringDialog) << "the window leaves the topmost band while a dialog is open";
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(starts, 0) << "no browser directory: nothing is started";
    auto* conf = form->findChild<ConfZop*>("ConfZop");
    ASSERT_NE(conf, nullptr);
    EXPECT_TRUE(conf->isLoaded());
}

TEST_F(ZopFormTest, Form_Load_firstRun_startsTheBrowserFromTheDirectorySavedInTheDialog) {
    dir.write("[ZOP]\r\nMyName=Bob\r\n");
    makeForm();
    closeNextModal([](QWidget* modal) {
        auto* path = modal->findChild<QLineEdit*>(QStringLiteral("NSPath"));
        auto* save = modal->findChild<QAbstractButton*>(QStringLiteral("SaveBtn"));
        ASSERT_TRUE(path && save);
        path->setText(QStringLiteral("/opt/first-run-browser"));
        save->click();
    });
    ASSERT_TRUE(form->Form_Load());

    EXPECT_EQ(messages.informed, QStringList{"The first step in using Roamling is to configure the path to Netscape"});
    EXPECT_EQ(zop("Netscape"), "/opt/first-run-browser");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(startedDir, "/opt/first-run-browser") << "start-up reads the directory again after the dialog";
}

TEST_F(ZopFormTest, Form_Load_startsBrowserWithDirectoryAndLinkMode) {
    ASSERT_TRUE(start(std::string(BaseIni) + "BrowserLink=port\r\n"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(startedDir, "/opt/browser");
    EXPECT_EQ(startedLinkMode, "port");
    press("FavBtn");
    EXPECT_EQ(fake->openedUrls, QStringList{""}) << "the window talks to the browser it started";
    EXPECT_EQ(form->windowTitle(), "Agent Bob");
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(messages.informed.isEmpty());
}

TEST_F(ZopFormTest, aBrowserThatCannotBeStartedIsToldInAMessageBoxOutOfTheLinksOwnCall) {
    ASSERT_TRUE(start(std::string(BaseIni)));
    emit fake->startsFailing(QStringLiteral("The browser ended at once, three times."));
    EXPECT_TRUE(messages.informed.isEmpty()) << "the box runs a loop of its own: never inside the link's signal";
    ASSERT_TRUE(spinUntil([&] { return !messages.informed.isEmpty(); }));
    EXPECT_EQ(messages.informed, QStringList{"The browser ended at once, three times."});
}

TEST_F(ZopFormTest, Form_Load_optionalKeysOverrideTheBuiltInUrlsAndAreNotWritten) {
    ASSERT_TRUE(start(std::string(BaseIni)));
    EXPECT_EQ(form->searchUrlPrefix(), KeyInfo(Key::SearchURL).defaultText);
    EXPECT_EQ(form->homeUrl(), QUrl::fromLocalFile(ZopForm::startPagePath()).toString()) << "the agent's own page";
    EXPECT_TRUE(zop("SearchURL").empty());
    EXPECT_TRUE(zop("HomeURL").empty());

    ASSERT_TRUE(start(std::string(BaseIni) + "SearchURL=http://find.example/?q=\r\nHomeURL=http://me.example/\r\n"));
    EXPECT_EQ(form->searchUrlPrefix(), "http://find.example/?q=");
    EXPECT_EQ(form->homeUrl(), "http://me.example/");
}

TEST_F(ZopFormTest, Form_Load_newsAndNewUrls_defaultsWrittenBackOnlyWhenMissing) {
    ASSERT_TRUE(start(std::string(BaseIni) + "NewURL=http://mine.example/new\r\n"));
    press("NewsBtn");
    press("NewBtn");
    EXPECT_EQ(fake->openedUrls, (QStringList{KeyInfo(Key::NewsURL).defaultText, "http://mine.example/new"}));
    EXPECT_EQ(zop("NewsURL"), KeyInfo(Key::NewsURL).defaultText);
    EXPECT_EQ(zop("NewURL"), "http://mine.example/new");
}

struct PositionCase {
    const char* name;
    const char* lines;
    QPoint expectedPx;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class ZopFormPositionTest : public ZopFormTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ZopFormPositionTest, Form_Load_restoresOnlyAUsablePosition) {
    ASSERT_TRUE(start(std::string(BaseIni) + GetParam().lines));
    EXPECT_EQ(form->pos(), GetParam().expectedPx);
}

// The offscreen screen is 800x600 at the origin; the design position is 3210,2160 twips = 214,144 px.
INSTANTIATE_TEST_SUITE_P(Positions, ZopFormPositionTest,
                         ::testing::Values(PositionCase{"none", "", {214, 144}},
                                           PositionCase{"saved", "Left= 1500\r\nTop= 900\r\n", {100, 60}},
                                           PositionCase{"leftZero", "Left= 0\r\nTop= 900\r\n", {214, 144}},
                                           PositionCase{"topZero", "Left= 1500\r\nTop= 0\r\n", {214, 144}},
                                           PositionCase{"slightlyAbove", "Left= 1500\r\nTop=-120\r\n", {100, -8}},
                                           PositionCase{"offEveryScreen", "Left= 90000\r\nTop= 90000\r\n", {214, 144}},
                                           PositionCase{"farLeft", "Left=-90000\r\nTop= 900\r\n", {214, 144}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GrabTimeCase {
    const char* name;
    const char* line;
    int intervalMs; // 0: stopped
};

void PrintTo(const GrabTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class ZopFormGrabTimeTest : public ZopFormTest, public ::testing::WithParamInterface<GrabTimeCase> {};

TEST_P(ZopFormGrabTimeTest, Form_Load_setsTheMonitorInterval) {
    ASSERT_TRUE(start(std::string(BaseIni) + GetParam().line));
    auto* timer = form->findChild<QTimer*>("GrabTimer");
    ASSERT_NE(timer, nullptr);
    if (GetParam().intervalMs == 0) {
        EXPECT_FALSE(timer->isActive());
    } else {
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), GetParam().intervalMs);
    }
}

INSTANTIATE_TEST_SUITE_P(GrabTimes, ZopFormGrabTimeTest,
                         ::testing::Values(GrabTimeCase{"missing", "", 0}, GrabTimeCase{"zero", "GrabTime=0\r\n", 0},
                                           GrabTimeCase{"forty", "GrabTime=40\r\n", 40000},
                                           GrabTimeCase{"halfRoundsUp", "GrabTime=2.5\r\n", 3000},
                                           GrabTimeCase{"fractionRoundsDown", "GrabTime=2.49\r\n", 2000},
                                           GrabTimeCase{"negative", "GrabTime=-3\r\n", 0},
                                           GrabTimeCase{"text", "GrabTime=soon\r\n", 0},
                                           GrabTimeCase{"trailingText", "GrabTime=5s\r\n", 5000},
                                           GrabTimeCase{"aboveADay", "GrabTime=999999999999\r\n", 86400000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZopFormTest, Form_Unload_writesPositionAsNumberText) {
    ASSERT_TRUE(start(BaseIni));
    form->move(100, -8);
    form->Form_Unload();
    const std::string text = dir.read();
    EXPECT_NE(text.find("Left= 1500"), std::string::npos) << text;
    EXPECT_NE(text.find("Top=-120"), std::string::npos) << text;
}

TEST_F(ZopFormTest, close_savesPositionAndEndsTheEventLoop) {
    startShown(BaseIni);
    form->move(100, 60);
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(ReadIniInt(SettingsFile, "ZOP", "Left"), 1500);
    EXPECT_EQ(ReadIniInt(SettingsFile, "ZOP", "Top"), 900);
}

} // namespace
