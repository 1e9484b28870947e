// Folder tabs, the add buttons and opening folder links.
#include "zop_form_fixture.h"

#include "ui/main/session_list.h"

#include "event_loop.h"
#include "folders/folder_store.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/conf_zop.h"

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace {

std::string folderWith(int links) {
    std::string text = "[Room 1]\r\nLinks=" + std::to_string(links) + "\r\n";
    for (int k = 1; k <= links; ++k)
        text += "Link " + std::to_string(k) + "=Page " + std::to_string(k) + ",http://p" + std::to_string(k) +
                ".example/\r\n";
    return text;
}

class RoomsTest : public ZopFormTest {
protected:
    // A started window whose session list holds one grabbed page, selected or not.
    void startWithGrab(const std::string& ini, bool selected) {
        startShown(ini);
        fake->queuePage(PageInfo{"http://a.example/x,y", "Hello, world"});
        tick();
        settle();
        ASSERT_EQ(grabList()->count(), 1);
        if (!selected) {
            QSignalBlocker block(grabList());
            grabList()->setCurrentRow(-1);
        }
    }
    QListWidget* grabList() const { return form->findChild<QListWidget*>("GrabList"); }
    QListWidget* entryList(int i) const {
        return form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(i));
    }
};

TEST_F(RoomsTest, Form_Load_fillsTabsButtonsAndLists) {
    startShown(std::string(BaseIni) + "[Rooms]\r\nRoom 2=Work\r\n" + folderWith(2));
    auto* rooms = child<QTabWidget>("ZopRooms");
    ASSERT_EQ(rooms->count(), 3);
    EXPECT_EQ(rooms->tabText(0), "Room  1");
    EXPECT_EQ(rooms->tabText(1), "Work");
    EXPECT_EQ(rooms->tabText(2), "Session");
    EXPECT_EQ(rooms->currentIndex(), 2);
    EXPECT_EQ(child<QPushButton>("AddBtn(0)")->text(), "-> Room  1");
    EXPECT_EQ(child<QPushButton>("AddBtn(1)")->text(), "-> Work");
    ASSERT_EQ(entryList(0)->count(), 2);
    EXPECT_EQ(entryList(0)->item(1)->text(), "Page 2");
    EXPECT_EQ(entryList(1)->count(), 0);
    EXPECT_TRUE(entryList(0)->font().bold());
}

TEST_F(RoomsTest, addButtonCaption_tooLongForTheButton_keepsItsStartAndEndsInAnEllipsis) {
    startShown(std::string(BaseIni) + "[Rooms]\r\nRoom 1=Caf\xc3\xa9 \xc3\xa4rgerliche Kleinigkeiten\r\n");
    auto* button = child<QPushButton>("AddBtn(0)");
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("-> Caf\u00e9"))) << button->text().toStdString();
    EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
    EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Caf\u00e9 \u00e4rgerliche Kleinigkeiten"));
}

TEST_F(RoomsTest, tabs_showOnlyTheirOwnControls) {
    startShown(BaseIni);
    auto* rooms = child<QTabWidget>("ZopRooms");
    EXPECT_TRUE(grabList()->isVisible());
    EXPECT_FALSE(entryList(0)->isVisible());
    rooms->setCurrentIndex(0);
    EXPECT_TRUE(entryList(0)->isVisible());
    EXPECT_FALSE(grabList()->isVisible());
    EXPECT_FALSE(child<QPushButton>("AddBtn(0)")->isVisible());
    EXPECT_FALSE(child<QWidget>("GrabLabel")->isVisible());
    EXPECT_FALSE(child<QWidget>("Label1")->isVisible());
}

TEST_F(RoomsTest, showingSession_selectsTheNewestPageOnlyWhenNoneIsSelected) {
    startWithGrab(BaseIni, false);
    fake->queuePage(PageInfo{"http://b.example/", "B"});
    tick();
    settle();
    {
        QSignalBlocker block(grabList());
        grabList()->setCurrentRow(-1);
    }
    auto* rooms = child<QTabWidget>("ZopRooms");
    rooms->setCurrentIndex(0);
    EXPECT_EQ(grabList()->currentRow(), -1);
    rooms->setCurrentIndex(2);
    EXPECT_EQ(grabList()->currentRow(), 0);

    grabList()->setCurrentRow(1);
    rooms->setCurrentIndex(1);
    rooms->setCurrentIndex(2);
    EXPECT_EQ(grabList()->currentRow(), 1);
}

struct RefusalCase {
    const char* name;
    bool selected;
    int links;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class AddRefusalTest : public RoomsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AddRefusalTest, AddBtn_refusesAndStoresNothing) {
    startWithGrab(std::string(BaseIni) + folderWith(GetParam().links), GetParam().selected);
    const std::string before = dir.read();
    QTest::mouseClick(child<QPushButton>("AddBtn(0)"), Qt::LeftButton);
    EXPECT_EQ(messages.informed, QStringList{GetParam().message});
    EXPECT_EQ(dir.read(), before);
    EXPECT_EQ(entryList(0)->count(), GetParam().links);
}

INSTANTIATE_TEST_SUITE_P(Refusals, AddRefusalTest,
                         ::testing::Values(RefusalCase{"noSelection", false, 0, "Please select an entry from the list"},
                                           RefusalCase{"noSelectionAndFull", false, 20,
                                                       "Please select an entry from the list"},
                                           RefusalCase{"full", true, 20, "Sorry, this list is full."},
                                           RefusalCase{"overFull", true, 23, "Sorry, this list is full."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoomsTest, AddBtn_beforeAnyGrab_asksForASelection) {
    startShown(BaseIni);
    press("AddBtn(1)");
    EXPECT_EQ(messages.informed, QStringList{"Please select an entry from the list"});
}

TEST_F(RoomsTest, AddBtn_storesTheWholeRecordAndListsTheName) {
    startWithGrab(std::string(BaseIni) + folderWith(2), true);
    QTest::mouseClick(child<QPushButton>("AddBtn(0)"), Qt::LeftButton);
    EXPECT_EQ(messages.informed, QStringList{"OK. Entry added to list!"});
    ASSERT_EQ(entryList(0)->count(), 3);
    EXPECT_EQ(entryList(0)->item(2)->text(), QStringLiteral("Hello\u201A world"));
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 3);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 3"), "Hello\u201A world,http://a.example/x%2Cy");
    EXPECT_EQ(grabList()->currentRow(), 0) << "the session list is left as it was";

    press("AddBtn(1)");
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 1);
    EXPECT_EQ(entryList(1)->count(), 1);
}

// The file is hand-editable while the agent runs: what an editor saves (here replacing the file, as editors do) is
// shown, and the agent's next add goes after it instead of over it.
TEST_F(RoomsTest, linkAddedByHandWhileRunning_isShownAndSurvivesAnAdd) {
    const std::string before = std::string(BaseIni) + "[Rooms]\r\nRoom 1=Work\r\n" + folderWith(1);
    startWithGrab(before, true);
    const std::string edited = std::string(BaseIni) + "[Rooms]\r\nRoom 1=Hand\r\n" + folderWith(2);
    { std::ofstream(dir.file("roamling.ini.edit"), std::ios::binary) << edited; }
    std::filesystem::rename(dir.file("roamling.ini.edit"), dir.file());
    ASSERT_TRUE(spinUntil([&] { return entryList(0)->count() == 2; }, 5000)) << "the watcher shows the edit";
    EXPECT_EQ(entryList(0)->item(1)->text(), "Page 2");
    EXPECT_EQ(child<QTabWidget>("ZopRooms")->tabText(0), "Hand");

    // Once more in place, the file keeping its inode.
    std::string bytes = dir.read();
    bytes.replace(bytes.find("Links=2"), 7, "Links=3");
    bytes += "Link 3=Third,http://third.example/\r\n";
    dir.write(bytes);
    ASSERT_TRUE(spinUntil([&] { return entryList(0)->count() == 3; }, 5000));

    QTest::mouseClick(child<QPushButton>("AddBtn(0)"), Qt::LeftButton);
    EXPECT_EQ(messages.informed, QStringList{"OK. Entry added to list!"});
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 4);
    EXPECT_EQ(ReadLinkUrl(1, 2), "http://p2.example/");
    EXPECT_EQ(ReadLinkUrl(1, 3), "http://third.example/");
    EXPECT_EQ(ReadLinkUrl(1, 4), "http://a.example/x%2Cy");
    EXPECT_EQ(entryList(0)->count(), 4);
}

// Not shown yet (no event loop turned since the edit): the add still goes after it, and the list then shows both.
TEST_F(RoomsTest, AddBtn_beforeTheEditIsShown_keepsTheHandAddedLinkAndShowsIt) {
    startWithGrab(std::string(BaseIni) + folderWith(1), true);
    ASSERT_TRUE(AppendLink(1, "By hand,http://hand.example/"));
    press("AddBtn(0)");
    EXPECT_EQ(ReadLinkUrl(1, 2), "http://hand.example/");
    EXPECT_EQ(ReadLinkUrl(1, 3), "http://a.example/x%2Cy");
    ASSERT_EQ(entryList(0)->count(), 3);
    EXPECT_EQ(entryList(0)->item(1)->text(), "By hand");
}

// The session list shows the start of a long entry; the add button stores all of it.
TEST_F(RoomsTest, AddBtn_longEntryShownCut_isStoredWhole) {
    startShown(std::string(BaseIni));
    const QString title(400, QLatin1Char('T'));
    fake->queuePage(PageInfo{QStringLiteral("http://long.example/"), title});
    tick();
    settle();
    ASSERT_EQ(grabList()->count(), 1);
    EXPECT_LE(grabList()->item(0)->text().size(), SessionList::ShownRecordLength + 1);
    press("AddBtn(0)");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 1"), title.toStdString() + ",http://long.example/");
}

TEST_F(RoomsTest, AddBtn_readOnlyFile_reportsTheFailureAndListsNothing) {
    startWithGrab(std::string(BaseIni) + folderWith(1), true);
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    press("AddBtn(0)");
    EXPECT_EQ(messages.informed, QStringList{"Sorry, the entry could not be stored."});
    EXPECT_EQ(entryList(0)->count(), 1);
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 1);
}

TEST_F(RoomsTest, AddBtn_whileConfigurationIsLoaded_joinsItsListToo) {
    dir.write(std::string("[ZOP]\r\nMyName=Bob\r\n") + folderWith(1));
    makeForm();
    closeNextModal([](QWidget*) {});
    ASSERT_TRUE(form->Form_Load());
    auto* conf = form->findChild<ConfZop*>("ConfZop");
    ASSERT_NE(conf, nullptr);
    form->show();
    // No browser is configured here, so the reply comes without a request.
    reply(QStringLiteral("\"http://a.example/\",\"Roamling - [A]\""));
    press("AddBtn(0)");
    auto* confList = conf->findChild<QListWidget*>("ConfList(0)");
    ASSERT_NE(confList, nullptr);
    ASSERT_EQ(confList->count(), 2);
    EXPECT_EQ(confList->item(1)->text(), "A,http://a.example/");
}

TEST_F(RoomsTest, doubleClick_opensTheUrlTheFileHoldsNow) {
    startShown(std::string(BaseIni) + folderWith(2));
    WriteIni(SettingsFile, "Room 1", "Link 2", "Page 2,http://edited.example/a,b");
    auto* rooms = child<QTabWidget>("ZopRooms");
    rooms->setCurrentIndex(0);
    doubleClick(entryList(0), 1);
    EXPECT_EQ(fake->openedUrls, QStringList{"http://edited.example/a,b"});
}

// The keyboard opens the current entry as the double click does; keys that only move or select open nothing.
TEST_F(RoomsTest, keys_openTheCurrentEntryOnlyOnActivation) {
    const struct {
        Qt::Key key;
        QStringList opened;
    } cases[] = {
        {Qt::Key_Return, {"http://p2.example/"}},
        {Qt::Key_Enter, {"http://p2.example/"}},
        {Qt::Key_Down, {}},
        {Qt::Key_Tab, {}},
    };
    startShown(std::string(BaseIni) + folderWith(3));
    child<QTabWidget>("ZopRooms")->setCurrentIndex(0);
    QListWidget* list = entryList(0);
    for (const auto& c : cases) {
        fake->openedUrls.clear();
        list->setCurrentRow(1);
        list->setFocus();
        QTest::keyClick(list, c.key);
        settle();
        EXPECT_EQ(fake->openedUrls, c.opened) << QKeySequence(c.key).toString().toStdString();
    }
}

TEST_F(RoomsTest, doubleClick_missingKey_sendsAnEmptyUrl) {
    startShown(std::string(BaseIni) + "[Room 2]\r\nLinks=1\r\n");
    ASSERT_EQ(entryList(1)->count(), 1);
    child<QTabWidget>("ZopRooms")->setCurrentIndex(1);
    doubleClick(entryList(1), 0);
    EXPECT_EQ(fake->openedUrls, QStringList{""});
}

} // namespace

namespace {

// A page whose URL alone exceeds the settings value limit cannot become a record: the add button says so instead
// of claiming a link the reader would cut.
TEST_F(RoomsTest, AddBtn_urlTooLongForAnyRecord_isRefused) {
    startShown(BaseIni);
    const QString url = QStringLiteral("http://long.example/") + QString(2100, QLatin1Char('x'));
    fake->queuePage(PageInfo{url, QStringLiteral("Long")});
    tick();
    settle();
    ASSERT_EQ(grabList()->count(), 1);
    press("AddBtn(0)");
    EXPECT_EQ(messages.informed, QStringList{"Sorry, the entry could not be stored."});
    EXPECT_EQ(entryList(0)->count(), 0);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 1"), "");
}

} // namespace
