// ConfZop's folder panels: load, selection, Add / Change / Delete, and the folder half of Save.
#include "conf_zop_fixture.h"

#include <string>

namespace {
// Folder 1 with three links (one without a comma), folder 2 empty.
const std::string OneFolder = std::string("[ZOP]\nMyName=Max\nNetscape=/opt/browser\n"
                                          "[Rooms]\nRoom 1=Work\n"
                                          "[Room 1]\nLinks= 3\nLink 1=Alpha,http://a.example/\n"
                                          "Link 2=Beta,http://b.example/?x=1,2\nLink 3=http://bare.example/\n");
// Adds a link list for folder 2 but no name for it under [Rooms], so both panels hold links while
// only folder 1 has a stored caption.
const std::string TwoFolders = OneFolder + "[Room 2]\nLinks= 1\nLink 1=Gamma,http://g.example/\n";

std::string links(int count) {
    std::string s = "[ZOP]\nNetscape=/opt/browser\n[Room 1]\nLinks= " + std::to_string(count) + "\n";
    for (int k = 1; k <= count; ++k)
        s += "Link " + std::to_string(k) + "=L" + std::to_string(k) + ",http://l" + std::to_string(k) + ".example/\n";
    return s;
}
} // namespace

TEST_F(ConfZopTest, load_oneFolder_firstLinkShownInItsPanel) {
    open(OneFolder);
    EXPECT_EQ(w(QStringLiteral("ConfCaption(0)"))->text(), QStringLiteral("Work"));
    // Folder 2 has no entry under [Rooms], so its caption box shows the default, which has two
    // spaces before the number.
    EXPECT_EQ(w(QStringLiteral("ConfCaption(1)"))->text(), QStringLiteral("Room  2"));
    // The list shows whole records in file order. The later comma in Beta's URL does not cut the
    // record, and the link without a comma appears as it is stored.
    EXPECT_EQ(items(list(0)),
              QStringList({QStringLiteral("Alpha,http://a.example/"), QStringLiteral("Beta,http://b.example/?x=1,2"),
                           QStringLiteral("http://bare.example/")}));
    EXPECT_EQ(list(0)->currentRow(), 0);
    EXPECT_EQ(confName(0)->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(confUrl(0)->text(), QStringLiteral("http://a.example/"));
    EXPECT_EQ(list(1)->count(), 0);
}

// Only one panel holds a selection at a time. With links in both folders, the second panel ends up
// with its first link selected and the first panel with empty boxes, although its list stays
// filled.
TEST_F(ConfZopTest, load_twoFolders_lastFolderWinsThePanels) {
    open(TwoFolders);
    EXPECT_EQ(list(1)->currentRow(), 0);
    EXPECT_EQ(confName(1)->text(), QStringLiteral("Gamma"));
    EXPECT_EQ(list(0)->currentRow(), -1);
    // Qt keeps the current row and the selection as separate states, so a row could still look
    // selected with currentRow at -1. Both are checked.
    EXPECT_TRUE(list(0)->selectedItems().isEmpty());
    EXPECT_TRUE(confName(0)->text().isEmpty());
    EXPECT_TRUE(confUrl(0)->text().isEmpty());
}

TEST_F(ConfZopTest, select_splitsAtFirstCommaAndClearsOtherPanel) {
    open(TwoFolders);
    // Puts unsaved text in the panel that is about to lose its selection, to show that selecting
    // in the other panel discards it.
    confName(1)->setText(QStringLiteral("typed"));
    // An item view takes mouse events on its viewport, and visualItemRect gives coordinates
    // relative to it, so the click goes there and not to the list itself.
    QTest::mouseClick(list(0)->viewport(), Qt::LeftButton, {}, list(0)->visualItemRect(list(0)->item(1)).center());
    EXPECT_EQ(list(0)->currentRow(), 1);
    EXPECT_EQ(confName(0)->text(), QStringLiteral("Beta"));
    EXPECT_EQ(confUrl(0)->text(), QStringLiteral("http://b.example/?x=1,2"));
    EXPECT_EQ(list(1)->currentRow(), -1);
    EXPECT_TRUE(confName(1)->text().isEmpty());
    EXPECT_TRUE(confUrl(1)->text().isEmpty());

    // A record without a comma is both name and URL.
    list(0)->setCurrentRow(2);
    EXPECT_EQ(confName(0)->text(), QStringLiteral("http://bare.example/"));
    EXPECT_EQ(confUrl(0)->text(), QStringLiteral("http://bare.example/"));
    EXPECT_EQ(list(0)->item(2)->text(), QStringLiteral("http://bare.example/"));
}

TEST_F(ConfZopTest, add_confirmed_appendsAndEmptiesBoxes) {
    open(OneFolder);
    confName(0)->setText(QStringLiteral("Delta"));
    // An empty URL is allowed: the record keeps its comma and becomes "Delta,". Only the name box
    // has to be filled for Add to find its panel.
    confUrl(0)->setText(QString());
    click("AddBtn");
    EXPECT_EQ(boxes.confirmed, QStringList{QStringLiteral("Please confirm:\rAdd: Delta,")});
    EXPECT_EQ(list(0)->count(), 4);
    // The new record goes to the end, at row 3 after the three loaded links.
    EXPECT_EQ(list(0)->item(3)->text(), QStringLiteral("Delta,"));
    EXPECT_TRUE(confName(0)->text().isEmpty());
    EXPECT_TRUE(confUrl(0)->text().isEmpty());
}

TEST_F(ConfZopTest, add_bothNamesFilled_actsOnSecondPanel) {
    open(OneFolder);
    // Loading has already put "Alpha" in the first panel's name box, so this makes both name boxes
    // non-empty. Add then takes the second panel and leaves the first one's list and boxes alone.
    confName(1)->setText(QStringLiteral("Eps"));
    confUrl(1)->setText(QStringLiteral("http://e.example/"));
    click("AddBtn");
    EXPECT_EQ(items(list(1)), QStringList{QStringLiteral("Eps,http://e.example/")});
    EXPECT_EQ(list(0)->count(), 3);
    EXPECT_EQ(confName(0)->text(), QStringLiteral("Alpha"));
}

TEST_F(ConfZopTest, answeredNo_changesNothing) {
    open(OneFolder);
    // Selecting row 1 fills the URL box from Beta. With the name changed below, all three buttons
    // have something to act on: a name for Add and Change, a selected link for Change and Delete.
    list(0)->setCurrentRow(1);
    confName(0)->setText(QStringLiteral("New"));
    const QStringList before = items(list(0));
    // One refusal for each of the three questions. Since a refusal keeps the selection and the
    // typed text, each later button still finds what it needs and asks its own question.
    boxes.answers = {false, false, false};
    click("AddBtn");
    click("ChgBtn");
    click("DelBtn");
    EXPECT_EQ(boxes.confirmed.size(), 3);
    EXPECT_EQ(items(list(0)), before);
    EXPECT_EQ(list(0)->currentRow(), 1);
    EXPECT_EQ(confName(0)->text(), QStringLiteral("New"));
    EXPECT_EQ(confUrl(0)->text(), QStringLiteral("http://b.example/?x=1,2"));
}

TEST_F(ConfZopTest, noPanelChosen_buttonsDoNothing) {
    // A single link in folder 1 is selected on load, so the test has to take away the name and the
    // selection one after the other.
    open("[ZOP]\nNetscape=/opt/browser\n[Room 1]\nLinks= 1\nLink 1=A,http://a.example/\n");
    // Empty name boxes leave Add and Change without a panel, no selection leaves Delete without one.
    confName(0)->clear();
    click("AddBtn");
    click("ChgBtn");
    list(0)->setCurrentRow(-1);
    click("DelBtn");
    // A name typed without a selected link: Change has nothing to replace.
    confName(0)->setText(QStringLiteral("Typed"));
    click("ChgBtn");
    // Neither kind of box appears: a button without a target returns silently and does not explain
    // itself.
    EXPECT_TRUE(boxes.confirmed.isEmpty());
    EXPECT_TRUE(boxes.informed.isEmpty());
    EXPECT_EQ(items(list(0)), QStringList{QStringLiteral("A,http://a.example/")});
}

// The limit is checked before the question, so the user is not asked to confirm an Add that cannot
// happen. The typed name alone would otherwise be enough for Add to ask.
TEST_F(ConfZopTest, add_fullList_refusedWithoutAsking) {
    open(links(MaxEntries));
    confName(0)->setText(QStringLiteral("One more"));
    click("AddBtn");
    EXPECT_EQ(boxes.informed,
              QStringList{QStringLiteral("Sorry, the list already contains the maximum number of entries!")});
    EXPECT_TRUE(boxes.confirmed.isEmpty());
    EXPECT_EQ(list(0)->count(), MaxEntries);
}

TEST_F(ConfZopTest, change_keepsPositionAndLeavesNothingSelected) {
    open(OneFolder);
    list(0)->setCurrentRow(1);
    // Only the name is edited. The URL box still holds Beta's URL from the selection, so the new
    // record joins "Bravo" with the old URL, its comma included.
    confName(0)->setText(QStringLiteral("Bravo"));
    click("ChgBtn");
    EXPECT_EQ(boxes.confirmed,
              QStringList{QStringLiteral("Please confirm:\rChange: Beta,http://b.example/?x=1,2\r to:\r"
                                         "Bravo,http://b.example/?x=1,2")});
    EXPECT_EQ(items(list(0)),
              QStringList({QStringLiteral("Alpha,http://a.example/"), QStringLiteral("Bravo,http://b.example/?x=1,2"),
                           QStringLiteral("http://bare.example/")}));
    // The changed record stays at row 1, but the selection and the boxes are cleared, so a second
    // Change needs a new selection first.
    EXPECT_EQ(list(0)->currentRow(), -1);
    EXPECT_TRUE(confName(0)->text().isEmpty());
    EXPECT_TRUE(confUrl(0)->text().isEmpty());
}

TEST_F(ConfZopTest, delete_removesSelectedAndLeavesNothingSelected) {
    open(OneFolder);
    list(0)->setCurrentRow(0);
    click("DelBtn");
    EXPECT_EQ(boxes.confirmed, QStringList{QStringLiteral("Please confirm:\rDelete: Alpha,http://a.example/ ?")});
    EXPECT_EQ(list(0)->count(), 2);
    EXPECT_EQ(list(0)->item(0)->text(), QStringLiteral("Beta,http://b.example/?x=1,2"));
    // QListWidget by itself makes a neighbour current when the current item is removed. The -1
    // shows that the dialog clears this, so a second click on Delete cannot remove the next link.
    EXPECT_EQ(list(0)->currentRow(), -1);
    EXPECT_TRUE(list(0)->selectedItems().isEmpty());
    EXPECT_TRUE(confName(0)->text().isEmpty());
    EXPECT_TRUE(confUrl(0)->text().isEmpty());
}

// Save numbers the links anew from 1. With Alpha gone, Beta moves from Link 2 to Link 1 and the
// bare link from Link 3 to Link 2, which leaves the old Link 3 key to be removed.
TEST_F(ConfZopTest, save_folderLostLinks_deletesKeysAboveCount) {
    open(OneFolder);
    list(0)->setCurrentRow(0);
    click("DelBtn");
    click("SaveBtn");
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 2);
    EXPECT_EQ(ini("Room 1", "Link 1"), "Beta,http://b.example/?x=1,2");
    EXPECT_EQ(ini("Room 1", "Link 2"), "http://bare.example/");
    // Searches the whole file text, because a leftover key above the stored count would not show
    // up through the count.
    EXPECT_EQ(dir.read().find("Link 3"), std::string::npos);
    EXPECT_EQ(ini("Rooms", "Room 1"), "Work");
    EXPECT_EQ(agent.reloads, 1);
}

TEST_F(ConfZopTest, save_overfullList_storesEveryItemSoDeleteLosesNoLink) {
    open(links(22));
    // Everything below relies on the list showing all 22 links, so the test stops here if loading
    // cut it short.
    ASSERT_EQ(list(0)->count(), 22);
    list(0)->setCurrentRow(0);
    click("DelBtn");
    click("SaveBtn");
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 21);
    // With L1 deleted each link moves down by one key: L2 is stored as Link 1, L21 as Link 20 and
    // L22 as Link 21. Link 22 must then be gone from the file.
    EXPECT_EQ(ini("Room 1", "Link 1"), "L2,http://l2.example/");
    EXPECT_EQ(ini("Room 1", "Link 20"), "L21,http://l21.example/");
    EXPECT_EQ(ini("Room 1", "Link 21"), "L22,http://l22.example/");
    EXPECT_EQ(dir.read().find("Link 22"), std::string::npos);
}

TEST_F(ConfZopTest, save_emptiedCaption_storesDefaultAndPassesIt) {
    open(OneFolder);
    // Folder 1 had the stored name "Work". Emptying the box does not bring that back; it stores
    // the default caption instead.
    w(QStringLiteral("ConfCaption(0)"))->clear();
    w(QStringLiteral("ConfCaption(1)"))->setText(QStringLiteral("Play"));
    click("SaveBtn");
    EXPECT_EQ(ini("Rooms", "Room 1"), "Room  1");
    EXPECT_EQ(ini("Rooms", "Room 2"), "Play");
    // The agent receives the captions with folder numbers counted from 1, and gets the default
    // text and not the empty box, so its display agrees with the file.
    const std::vector<std::pair<int, QString>> expected{{1, QStringLiteral("Room  1")}, {2, QStringLiteral("Play")}};
    EXPECT_EQ(agent.captions, expected);
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 0);
    // Looks at the raw text to show that a folder without links still gets its section and an
    // explicit count of 0.
    EXPECT_NE(dir.read().find("[Room 2]\nLinks= 0"), std::string::npos);
}

TEST_F(ConfZopTest, appendLinkRecord_joinsListOnceLoadedSoSaveKeepsIt) {
    dir.write(OneFolder);
    // Builds the dialog by hand because the first appendLinkRecord call has to come before show,
    // which is when the lists are loaded.
    dlg = std::make_unique<ConfZop>(agent);
    dlg->appendLinkRecord(1, QStringLiteral("Early,http://early.example/"));
    dlg->show();
    // The record passed before loading is not in the list: the three links are those of the file.
    // A record passed after loading goes straight into the list, as the next step shows.
    EXPECT_EQ(list(0)->count(), 3);

    // The folder number counts from 1 while the panel index counts from 0, so folder 2 is list(1).
    dlg->appendLinkRecord(2, QStringLiteral("Added,http://added.example/"));
    EXPECT_EQ(items(list(1)), QStringList{QStringLiteral("Added,http://added.example/")});
    click("SaveBtn");
    EXPECT_EQ(ini("Room 2", "Link 1"), "Added,http://added.example/");
}

// A typed name never splits its record: Add and Change store its commas as U+201A and show so in the question; a
// URL too long for any record is refused before the question.
TEST_F(ConfZopTest, addAndChange_typedNameWithComma_neverSplits_tooLongUrlRefused) {
    open(OneFolder);
    confName(0)->setText(QStringLiteral("Smith, John"));
    // This comma lies after the separator and therefore stays as typed; only the name's comma has
    // to be replaced.
    confUrl(0)->setText(QStringLiteral("http://j.example/a,b"));
    click("AddBtn");
    const QString added = QStringLiteral("Smith\u201A John,http://j.example/a,b");
    EXPECT_EQ(boxes.confirmed.last(), QStringLiteral("Please confirm:\rAdd: ") + added);
    EXPECT_EQ(list(0)->item(3)->text(), added);

    list(0)->setCurrentRow(0);
    confName(0)->setText(QStringLiteral("A, B, C"));
    confUrl(0)->setText(QStringLiteral("http://a.example/"));
    click("ChgBtn");
    EXPECT_EQ(list(0)->item(0)->text(), QStringLiteral("A\u201A B\u201A C,http://a.example/"));

    // The list and the earlier questions are left from the first two steps, so the refusal is
    // shown by an unchanged number of questions and by the list staying at 4.
    const int confirmations = boxes.confirmed.size();
    confName(0)->setText(QStringLiteral("Long"));
    confUrl(0)->setText(QStringLiteral("http://l.example/") + QString(2100, QLatin1Char('x')));
    click("AddBtn");
    EXPECT_EQ(boxes.informed, QStringList{QStringLiteral("Sorry, the entry could not be stored.")});
    EXPECT_EQ(boxes.confirmed.size(), confirmations);
    EXPECT_EQ(list(0)->count(), 4);
}

// The dialog's lists are what the user saw and edited; a link the file gained behind them is offered, never dropped
// unasked, and a link the user deleted in the dialog stays deleted.
TEST_F(ConfZopTest, save_linkAddedToTheFileSinceLoading_isOfferedAndKeptOrDropped) {
    // Runs the same steps with both answers; the expected result differs only in the last link.
    for (const bool keep : {true, false}) {
        open(OneFolder);
        list(0)->setCurrentRow(0);
        boxes.answers = {true}; // the Delete
        click("DelBtn");
        // Writes to the file behind the open dialog. The file now has Alpha, Beta, the bare link
        // and the new one, while the list holds only Beta and the bare link.
        ASSERT_TRUE(AppendLink(1, "By hand,http://hand.example/"));
        // Drops the Delete question from the record, so the next check sees only what Save asks.
        boxes.confirmed.clear();
        boxes.answers = {keep};
        click("SaveBtn");
        EXPECT_EQ(boxes.confirmed, QStringList{QStringLiteral(
                                       "Since this dialog was opened, 1 link was added to \"Work\" in the settings "
                                       "file:\rBy hand\rKeep them?")})
            << keep;
        // Alpha is still in the file when Save compares the two, yet it is absent from both
        // results: a link that was loaded and then deleted does not count as added.
        const std::vector<std::string> expected =
            keep ? std::vector<std::string>{"Beta,http://b.example/?x=1,2", "http://bare.example/",
                                            "By hand,http://hand.example/"}
                 : std::vector<std::string>{"Beta,http://b.example/?x=1,2", "http://bare.example/"};
        EXPECT_EQ(ReadFolderRecords(1), expected) << keep;
        EXPECT_EQ(list(0)->count(), int(expected.size())) << "the list shows what was stored";
        boxes.confirmed.clear();
        // The first Save hid the dialog. Saving a second time must find no difference between the
        // list and the file, whichever answer was given.
        dlg->show();
        click("SaveBtn");
        EXPECT_TRUE(boxes.confirmed.isEmpty()) << "asked once";
        dlg.reset();
    }
}
