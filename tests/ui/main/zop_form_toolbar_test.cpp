// Toolbar buttons and the two window modes.
#include "zop_form_fixture.h"

#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/widgets/twips.h"

#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {

TEST_F(ZopFormTest, firstShow_laysOutTheFullView) {
    startShown(BaseIni);
    EXPECT_EQ(outerHeight(), 2200);
    EXPECT_EQ(outerWidth(), 5640);
    for (const char* name : {"EntryList(0)", "EntryList(1)", "GrabList"})
        EXPECT_EQ(child<QListWidget>(name)->height(), twips(2200 - 1500)) << name;
    // The tab pane ends a few pixels above the window's bottom edge, at every height, its frame whole.
    auto* rooms = child<QTabWidget>("ZopRooms");
    for (const int outer : {2200, 3000, 4500}) {
        form->resize(form->width(), twips(outer - 400));
        EXPECT_EQ(form->height() - 1 - rooms->geometry().bottom(), twips(60)) << outer;
        EXPECT_EQ(child<QListWidget>("GrabList")->height(), twips(outer - 1500)) << outer;
    }
}

TEST_F(ZopFormTest, toolbarMode_keepsTheStripUntilTheNextResize) {
    startShown(BaseIni);
    QTest::mouseClick(child<QToolButton>("ToolbarBtn"), Qt::LeftButton);
    EXPECT_EQ(form->height(), 33) << "client 500 twips";

    // The strip was kept by that one resize only: a drag of the border lays the window out again.
    form->resize(form->width() + 40, 60);
    EXPECT_GE(outerHeight(), 2200);
    EXPECT_EQ(outerWidth(), 5640);
}

TEST_F(ZopFormTest, toolbarMode_twice_doesNotSkipALaterLayout) {
    startShown(BaseIni);
    press("ToolbarBtn");
    press("ToolbarBtn");
    // The second press raises no resize: its skip must not linger for the next one.
    form->resize(form->width(), 50);
    EXPECT_EQ(outerHeight(), 2200);
}

TEST_F(ZopFormTest, fullView_fromATallerWindow_isExactly2200High) {
    startShown(BaseIni);
    form->resize(form->width(), 300);
    EXPECT_EQ(form->height(), 300) << "taller is allowed";
    EXPECT_EQ(child<QListWidget>("GrabList")->height(), twips(outerHeight() - 1500));
    QTest::mouseClick(child<QToolButton>("FullScreenBtn"), Qt::LeftButton);
    EXPECT_EQ(outerHeight(), 2200);
}

TEST_F(ZopFormTest, fullView_fromToolbarMode_growsBackTo2200) {
    startShown(BaseIni);
    press("ToolbarBtn");
    press("FullScreenBtn");
    EXPECT_EQ(outerHeight(), 2200);
}

TEST_F(ZopFormTest, resize_widthAlwaysSnapsBack) {
    startShown(BaseIni);
    for (int width : {100, 500, 369}) {
        form->resize(width, 200);
        EXPECT_EQ(outerWidth(), 5640) << width;
    }
}

TEST_F(ZopFormTest, toolbarButtons_openTheirUrls) {
    startShown(std::string(BaseIni) + "NewsURL=http://n.example/\r\nNewURL=http://w.example/\r\n"
                                      "HomeURL=http://h.example/\r\n");
    ASSERT_NE(fake, nullptr);
    for (const char* name : {"NewBtn", "NewsBtn", "ZopBtn"})
        QTest::mouseClick(child<QToolButton>(name), Qt::LeftButton);
    EXPECT_EQ(fake->openedUrls, (QStringList{"http://w.example/", "http://n.example/", "http://h.example/"}));
}

// Without "HomeURL" the Home button writes the agent's own page afresh and opens it: a folder link added since the
// last click is on it.
TEST_F(ZopFormTest, ZopBtn_withoutHomeUrl_writesTheOwnStartPageAtEachClickAndOpensIt) {
    startShown(std::string(BaseIni) +
               "[Rooms]\r\nRoom 1=Work & Play\r\n[Room 1]\r\nLinks= 1\r\nLink 1=Qt,https://doc.qt.io/\r\n");
    const QString page = ZopForm::startPagePath();
    ASSERT_TRUE(page.startsWith(QString::fromStdString(dir.path()))) << page.toStdString();
    QTest::mouseClick(child<QToolButton>("ZopBtn"), Qt::LeftButton);
    EXPECT_EQ(fake->openedUrls, QStringList{QUrl::fromLocalFile(page).toString()});
    const auto read = [&] {
        QFile file(page);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(read().contains("<h1>Agent Bob</h1>"));
    EXPECT_TRUE(read().contains("Work &amp; Play"));
    EXPECT_TRUE(read().contains("<a href=\"https://doc.qt.io/\">Qt</a>"));

    WriteIni(SettingsFile, "Room 1", "Links", " 2");
    WriteIni(SettingsFile, "Room 1", "Link 2", "Debian,https://www.debian.org/");
    press("ZopBtn");
    EXPECT_TRUE(read().contains("<a href=\"https://www.debian.org/\">Debian</a>"));
    EXPECT_EQ(fake->openedUrls.size(), 2);
}

TEST_F(ZopFormTest, FavBtn_opensEverythingAfterTheFirstComma) {
    startShown(std::string(BaseIni) + "Favorite=Mine,http://f.example/a?x=1,2\r\n");
    QTest::mouseClick(child<QToolButton>("FavBtn"), Qt::LeftButton);
    EXPECT_EQ(fake->openedUrls, QStringList{"http://f.example/a?x=1,2"});
}

TEST_F(ZopFormTest, FavBtn_withoutFavorite_sendsAnEmptyUrl) {
    startShown(BaseIni);
    press("FavBtn");
    press("FavBtn");
    EXPECT_EQ(fake->openedUrls, (QStringList{"", ""}));
    EXPECT_TRUE(messages.informed.isEmpty());
}

TEST_F(ZopFormTest, toolbar_withoutBrowser_doesNothingQuietly) {
    dir.write("[ZOP]\r\nMyName=Bob\r\nNetscape=/opt/browser\r\n");
    int asked = 0;
    form = std::make_unique<ZopForm>([&](const QString&, const QString&, QObject*) {
        ++asked;
        return nullptr;
    });
    form->setBrowserDetector([] { return QString(); }); // "/opt/browser" holds none
    ASSERT_TRUE(form->Form_Load());
    EXPECT_EQ(asked, 1) << "the start asked for the browser and got none";
    press("FavBtn");
    tick();
    EXPECT_TRUE(messages.informed.isEmpty());
}

TEST_F(ZopFormTest, toolbarButtons_lieInOneRowOnThePanel) {
    startShown(BaseIni);
    const struct {
        const char* name;
        int left;
    } buttons[] = {{"FavBtn", 60},       {"NewBtn", 540},      {"NewsBtn", 1020},       {"SearchBtn", 1560},
                   {"SSCommand4", 2040}, {"ToolbarBtn", 2580}, {"FullScreenBtn", 3000}, {"ZopBtn", 3540},
                   {"SSCommand2", 4080}, {"AboutBtn", 4560},   {"SSCommand1", 5040}};
    for (const auto& b : buttons) {
        auto* button = child<QToolButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), twipsRect(b.left, 60, 435, 375)) << b.name;
        EXPECT_EQ(button->parentWidget()->objectName(), "ZopPanel") << b.name;
    }
    EXPECT_EQ(child<QToolButton>("AboutBtn")->text(), "A");
}

} // namespace

namespace {

struct DialogCase {
    const char* button;
    const char* dialog;
    QPoint twipsPos; // relative to the main window when relative is set
    bool relative;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.dialog;
}

class DialogButtonTest : public ZopFormTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogButtonTest, opensItsDialogAtItsPlaceOutsideTheTopmostBand) {
    startShown(BaseIni);
    form->move(100, 60);
    QString seen;
    QPoint seenPos;
    bool topmostDuring = true;
    closeNextModal([&](QWidget* modal) {
        seen = modal->objectName();
        seenPos = modal->pos();
        topmostDuring = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    QTest::mouseClick(child<QToolButton>(GetParam().button), Qt::LeftButton);
    EXPECT_EQ(seen, "") << "the press returns before the dialog's loop runs";
    QCoreApplication::processEvents();
    const QPoint base = GetParam().relative ? QPoint(1500, 900) : QPoint();
    EXPECT_EQ(seen, GetParam().dialog);
    EXPECT_EQ(seenPos, twipsPoint(base.x() + GetParam().twipsPos.x(), base.y() + GetParam().twipsPos.y()));
    EXPECT_FALSE(topmostDuring);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->pos(), QPoint(100, 60)) << "the band changes, the place stays";
}

// Leaving the topmost band and coming back is no resize: the window must not lay itself out again.
TEST_P(DialogButtonTest, inToolbarMode_leavesTheStripAsItWas) {
    startShown(BaseIni);
    press("ToolbarBtn");
    const QSize strip = form->size();
    ASSERT_EQ(strip.height(), twips(900 - 400));
    closeNextModal([](QWidget*) {});
    QTest::mouseClick(child<QToolButton>(GetParam().button), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), strip);
    EXPECT_TRUE(form->isVisible());
}

// Two presses before the first dialog is up (a quick double click, or a screen reader) open it once, and the
// window stays out of the band until that one dialog closes.
TEST_P(DialogButtonTest, secondPressWhilePendingOrOpen_opensNoSecondDialog) {
    startShown(BaseIni);
    auto* button = child<QToolButton>(GetParam().button);
    int shown = 0;
    bool topmostDuring = true;
    bool wasOpen = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool opened = modal && !wasOpen;
        wasOpen = modal != nullptr;
        if (!opened)
            return;
        ++shown;
        button->click(); // as an accessibility press would, while the dialog runs
        QTimer::singleShot(20, modal, [&, modal] {
            topmostDuring = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            modal->hide();
        });
    });
    poll->start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The dialog opens from a zero timer and closes 20 ms after it shows; then whatever a second press had queued
    // would open from the events still posted, which one more pass runs (the poll still answers it).
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shown >= 1 && !QApplication::activeModalWidget() &&
               form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    delete poll;
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(topmostDuring);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogButtonTest,
                         ::testing::Values(DialogCase{"SearchBtn", "ZopSearch", {500, 100}, true},
                                           DialogCase{"SSCommand4", "ZopMail", {500, 100}, true},
                                           DialogCase{"SSCommand2", "ConfZop", {1995, 1665}, false},
                                           DialogCase{"SSCommand1", "HelpFrm", {1245, 2100}, false},
                                           DialogCase{"AboutBtn", "AboutZop", {2715, 2115}, false}),
                         [](const auto& info) { return std::string(info.param.dialog); });

} // namespace
