// ConfZop's window and general settings: load, Save, Cancel, close, the browser directory choosers.
#include "conf_zop_fixture.h"

#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/dir_list.h"
#include "ui/dialogs/drive_list.h"
#include "ui/widgets/twips.h"

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>

namespace {
// The message expected whenever the dialog refuses to go because the browser path is empty.
const QString NoPath = QStringLiteral("Please configure a path to Netscape!");
}

TEST_F(ConfZopTest, window_opensAtItsPlaceWithFixedSizeAndNoCloseBox) {
    open();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("ConfZop"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Roamling Configuration"));
    // The position is given in twips and converted by the same helper that other windows use, so
    // the check does not depend on a pixel value written here.
    EXPECT_EQ(dlg->pos(), twipsPoint(1995, 1665));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    const Qt::WindowFlags flags = dlg->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Command2 is the Cancel button. As the default button it receives Enter, so Enter leaves
    // without saving.
    EXPECT_TRUE(w<QPushButton>(QStringLiteral("Command2"))->isDefault());
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("SaveBtn"))->isDefault());
}

TEST_F(ConfZopTest, firstOpening_missingName_showsZopAndSaveStoresIt) {
    // Leaves out MyName and GrabTime to see the defaults, but gives a browser path, because
    // without one Save would store the values and then keep the dialog open.
    open("[ZOP]\nNetscape=/opt/browser\n");
    EXPECT_EQ(edit("NamIn")->text(), QStringLiteral("Zop"));
    // A number is shown with a leading space in the place of its sign.
    EXPECT_EQ(edit("GrabTime")->text(), QStringLiteral(" 0"));
    EXPECT_EQ(edit("NSPath")->text(), QStringLiteral("/opt/browser"));
    click("SaveBtn");
    // The default becomes a real entry once saved, even though the user typed nothing.
    EXPECT_EQ(ini("ZOP", "MyName"), "Zop");
    EXPECT_EQ(agent.names, QStringList{QStringLiteral("Zop")});
    EXPECT_TRUE(boxes.informed.isEmpty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), DialogHidden);
}

TEST_F(ConfZopTest, save_emptyName_deletesKeyAndCaptionSaysZop) {
    open();
    edit("NamIn")->clear();
    click("SaveBtn");
    // An empty name removes the key and does not store an empty value. The agent is still given
    // "Zop", the name the dialog shows when the key is missing.
    EXPECT_EQ(dir.read().find("MyName"), std::string::npos);
    EXPECT_EQ(agent.names, QStringList{QStringLiteral("Zop")});
}

// The dialog shows the interval start-up applies, so saving it untouched stores what the monitor runs at.
TEST_F(ConfZopTest, load_storedInterval_showsTheValueStartUpApplies) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // Fractions round to whole seconds (1.5 to 2, 2.4 to 2) and text after the number is ignored.
    // Negative or unreadable values become 0, and 999999 is capped at 86400.
    const Case cases[] = {{"10", " 10"}, {"1.5", " 2"}, {" 2.4s", " 2"},
                          {"-3", " 0"},  {"x", " 0"},   {"999999", " 86400"}};
    for (const Case& c : cases) {
        dlg.reset();
        open(std::string(BaseIni) + "GrabTime=" + c.stored + "\n");
        EXPECT_EQ(edit("GrabTime")->text(), QString::fromLatin1(c.shown)) << c.stored;
    }
    dlg.reset();
    // Saves without touching the box: the file held 1.5, the box shows 2, and 2 is what the file
    // and the agent both receive.
    open(std::string(BaseIni) + "GrabTime=1.5\n");
    click("SaveBtn");
    EXPECT_EQ(ini("ZOP", "GrabTime"), "2");
    EXPECT_EQ(agent.grabSeconds, std::vector<int>{2});
}

TEST_F(ConfZopTest, save_intervalText_storesAndAppliesWholeSeconds) {
    struct Case {
        const char* text;
        int seconds;
    };
    // A half rounds up when a digit precedes the point (2.5 to 3, +12.5 to 13), while ".5" gives
    // 0. Reading stops at the first character that does not belong to the number, so "  7 s" is 7
    // and "0x10" is 0. Leading blanks and tabs are skipped. The 20-digit number ends at the cap of
    // 86400 and does not overflow.
    const Case cases[] = {
        {" 15", 15},       {"40", 40},
        {"abc", 0},        {"-3", 0},
        {"", 0},           {"2.5", 3},
        {"2.49", 2},       {"+12.5", 13},
        {"  7 s", 7},      {"1.", 1},
        {".5", 0},         {"86400.4", 86400},
        {"100000", 86400}, {"99999999999999999999", 86400},
        {"0x10", 0},       {"\t8", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write(BaseIni);
        // Each case has its own agent, so grabSeconds holds just the one value from its Save.
        // Being declared before the dialog, the agent is also destroyed after it.
        FakeAgent fresh;
        ConfZop d(fresh);
        d.show();
        d.findChild<QLineEdit*>(QStringLiteral("GrabTime"))->setText(QString::fromUtf8(c.text));
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("SaveBtn")), Qt::LeftButton);
        EXPECT_EQ(ReadIniInt(SettingsFile, "ZOP", "GrabTime"), c.seconds);
        // The raw line shows the number in the form NumberText gives, and the newline directly
        // behind it shows that no typed rest such as " s" was stored.
        EXPECT_NE(dir.read().find("GrabTime=" + NumberText(c.seconds) + "\n"), std::string::npos);
        EXPECT_EQ(fresh.grabSeconds, std::vector<int>{c.seconds});
    }
}

TEST_F(ConfZopTest, load_favourite_splitsAtFirstComma) {
    struct Case {
        const char* stored;
        const char* label;
        const char* url;
    };
    // A lone comma means both parts are empty. Without a comma the whole text is the URL and the
    // label stays empty, unlike a folder link, where it fills both boxes. The "My,Site" case shows
    // why a label must not be stored with its comma: on loading, "Site," would end up in the URL.
    const Case cases[] = {
        {"Heart,http://h.example/", "Heart", "http://h.example/"},
        {",", "", ""},
        {"My,Site,http://s.example/", "My", "Site,http://s.example/"},
        {"http://only.example/", "", "http://only.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        dir.write(std::string(BaseIni) + "Favorite=" + c.stored + "\n");
        ConfZop d(agent);
        d.show();
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("FavLabel"))->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("FavURL"))->text(), QString::fromUtf8(c.url));
    }
}

TEST_F(ConfZopTest, save_favourite_storesLabelCommaUrl) {
    open();
    click("SaveBtn");
    // Two empty boxes are stored as a lone comma, which loads again as two empty parts.
    EXPECT_EQ(ini("ZOP", "Favorite"), ",");

    openAgain();
    // The comma is stored as U+201A, so the first real comma in the record is still the one before
    // the URL.
    edit("FavLabel")->setText(QStringLiteral("My,Site"));
    edit("FavURL")->setText(QStringLiteral("http://s.example/"));
    click("SaveBtn");
    EXPECT_EQ(ini("ZOP", "Favorite"), "My\u201ASite,http://s.example/")
        << "the label's comma must not split the record";
}

TEST_F(ConfZopTest, save_favouriteUrlTooLongForAnyRecord_isNamedAndNotStored) {
    open();
    // Keeps the stored value for comparison, since a refused favourite must leave the old one in
    // place and not delete or shorten it.
    const std::string before = ini("ZOP", "Favorite");
    edit("FavLabel")->setText(QStringLiteral("Long"));
    edit("FavURL")->setText(QStringLiteral("http://l.example/") + QString(2100, QLatin1Char('x')));
    click("SaveBtn");
    EXPECT_EQ(boxes.informed, QStringList{QStringLiteral("Sorry, these settings could not be stored:\rFavorite Site")});
    EXPECT_EQ(ini("ZOP", "Favorite"), before);
    // A setting that could not be stored keeps the dialog open, so the user can correct the entry.
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConfZopTest, cancel_keepsEditsAndChangesNothing) {
    open();
    // Takes the whole file text, so a change to any key or section would be noticed, not just one
    // to the two edited settings.
    const std::string before = dir.read();
    edit("NamIn")->setText(QStringLiteral("Edited"));
    edit("GrabTime")->setText(QStringLiteral("30"));
    click("Command2");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), DialogHidden);
    EXPECT_EQ(dir.read(), before);
    EXPECT_TRUE(agent.untouched());

    // The next opening shows the edits, not the file: it is not loaded again.
    dir.write("[ZOP]\nMyName=Other\nNetscape=/x\n");
    openAgain();
    EXPECT_EQ(edit("NamIn")->text(), QStringLiteral("Edited"));
    EXPECT_EQ(edit("GrabTime")->text(), QStringLiteral("30"));
}

TEST_F(ConfZopTest, keys_enterPressesCancelAndEscapeDoesNothing) {
    open();
    const std::string before = dir.read();
    edit("NamIn")->setText(QStringLiteral("Edited"));
    // Escape has to be tried first, because Enter hides the dialog. The visibility check in
    // between shows that it was Enter that closed it.
    QTest::keyClick(edit("NamIn"), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(edit("NamIn"), Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dir.read(), before);
    EXPECT_TRUE(boxes.informed.isEmpty());
}

TEST_F(ConfZopTest, emptyPath_keepsDialogOnCancelAndSave_theWindowManagersCloseQuits) {
    // Without a Netscape entry the path box starts empty, which is the state in which Cancel and
    // Save refuse to hide the dialog.
    open("[ZOP]\nMyName=Max\n");
    ASSERT_TRUE(edit("NSPath")->text().isEmpty());

    click("Command2");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(boxes.informed, QStringList({NoPath}));
    // The refused Cancel has passed nothing to the agent; the name that reaches it later comes
    // from Save alone.
    EXPECT_TRUE(agent.untouched());

    // Save still stores everything else before it refuses to go.
    boxes.informed.clear();
    edit("NamIn")->setText(QStringLiteral("Moritz"));
    click("SaveBtn");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(boxes.informed, QStringList{NoPath});
    EXPECT_EQ(ini("ZOP", "MyName"), "Moritz");
    EXPECT_EQ(ini("ZOP", "Favorite"), ",");
    // The empty path is not written as an empty key; the file stays without a Netscape entry.
    EXPECT_EQ(dir.read().find("Netscape"), std::string::npos);
    EXPECT_EQ(agent.names, QStringList{QStringLiteral("Moritz")});

    // No browser to name must not trap the user: the close asks the agent to end, without a box.
    boxes.informed.clear();
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    // The result tells the caller the difference: DialogQuit for a close without a path,
    // DialogHidden when a path is set.
    EXPECT_EQ(dlg->result(), DialogQuit);
    EXPECT_TRUE(boxes.informed.isEmpty());
}

// Emptying the box is a real change: the old path leaves the file even though the dialog then
// stays open for want of a path.
TEST_F(ConfZopTest, save_storedPathEmptied_deletesKeyAndStays) {
    open();
    edit("NSPath")->clear();
    click("SaveBtn");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dir.read().find("Netscape"), std::string::npos);
}

TEST_F(ConfZopTest, close_withPath_hidesLikeCancel) {
    open();
    const std::string before = dir.read();
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), DialogHidden);
    EXPECT_EQ(dir.read(), before);
    EXPECT_TRUE(boxes.informed.isEmpty());
}

TEST_F(ConfZopTest, save_readOnlyFile_namesFailedSettingsAndStays) {
    open(std::string(BaseIni) + "[Rooms]\nRoom 1=Mine\n");
    const std::string before = dir.read();
    // Takes away write permission after loading but keeps the file readable, so the test can still
    // compare its text at the end.
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    edit("NamIn")->setText(QStringLiteral("Moritz"));
    click("SaveBtn");

    EXPECT_TRUE(dlg->isVisible());
    // Later lines read the first box by index, so the test has to stop here if there is none. All
    // failures are gathered in a single message, not one box for each.
    ASSERT_EQ(boxes.informed.size(), 1);
    const QStringList lines = boxes.informed[0].split(QLatin1Char('\r'));
    EXPECT_EQ(lines.value(0), QStringLiteral("Sorry, these settings could not be stored:"));
    // After the heading, each line names one setting, in a fixed order with the folders last. A
    // folder is named by its caption: "Mine" from the file, and the default with two spaces for
    // folder 2.
    EXPECT_EQ(lines.mid(1), QStringList({QStringLiteral("Agent Name"), QStringLiteral("Monitor interval"),
                                         QStringLiteral("Netscape Path"), QStringLiteral("Favorite Site"),
                                         QStringLiteral("Folder \"Mine\""), QStringLiteral("Folder \"Room  2\"")}));
    EXPECT_EQ(dir.read(), before);

    // With no browser directory as well, that message follows the failure report.
    boxes.informed.clear();
    edit("NSPath")->clear();
    click("SaveBtn");
    EXPECT_TRUE(dlg->isVisible());
    // Order matters here: the failure report comes first and the missing path second, so
    // boxes.informed[1] is the path message.
    ASSERT_EQ(boxes.informed.size(), 2);
    EXPECT_EQ(boxes.informed[1], NoPath);
}

// Runs the dialog inside a small temporary directory tree, because the directory chooser starts at
// the process's current directory. The hidden directory is there to be left out of the list.
class ConfZopDirTest : public ConfZopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("apps/browser")));
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("apps/zeta")));
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("apps/.hidden")));
        oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(tree.path() + QStringLiteral("/apps")));
        // Reads the path back after the change, since the system may name the directory
        // differently from tree.path(), for example when a link lies on the way. The tests compare
        // with this form.
        apps = QDir::currentPath();
    }
    // Runs before the members are destroyed, so the process has left the temporary tree by the
    // time QTemporaryDir removes it, and later tests start in the old directory.
    void TearDown() override { QDir::setCurrent(oldCwd); }

    // Searches all levels, because the ancestors of the open directory are nested items. The text
    // must match exactly one entry; with no match the check fails and value(0) returns null.
    QTreeWidgetItem* entry(const QString& text) const {
        const auto found = nsDir()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.value(0);
    }
    DirList* nsDir() const { return w<DirList>(QStringLiteral("NSDir")); }
    void doubleClick(QTreeWidgetItem* item) const {
        // An item outside the visible area has no usable rectangle to click, so it is scrolled
        // into view before its position is read.
        nsDir()->scrollToItem(item);
        const QRect r = nsDir()->visualItemRect(item);
        // An item view takes a double click only on the item that the first press hit.
        QTest::mouseClick(nsDir()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(nsDir()->viewport(), Qt::LeftButton, {}, r.center());
    }

    QTemporaryDir tree;
    QString oldCwd;
    QString apps;
};

TEST_F(ConfZopDirTest, load_listsStartAtCurrentDirectoryWithoutTouchingStoredPath) {
    open();
    // The chooser opens at the current directory, but this must not overwrite the stored path:
    // only an action by the user may do that.
    EXPECT_EQ(edit("NSPath")->text(), QStringLiteral("/opt/browser"));
    EXPECT_EQ(nsDir()->path(), apps);
    auto* drives = w<DriveList>(QStringLiteral("NSDrive"));
    ASSERT_GT(drives->count(), 0);
    EXPECT_EQ(drives->itemData(0).toString(), QStringLiteral("/"));

    // Ancestors stand above the open directory, down from the root; hidden directories are left out.
    QTreeWidgetItem* current = nsDir()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), QStringLiteral("apps"));
    // Three directories exist under apps; .hidden is not counted.
    EXPECT_EQ(current->childCount(), 2);
    EXPECT_EQ(current->child(0)->text(0), QStringLiteral("browser"));
    EXPECT_EQ(current->child(1)->text(0), QStringLiteral("zeta"));
    QTreeWidgetItem* top = current;
    // Climbs from the open directory through its parents, so the check on "/" holds however deep
    // the temporary tree lies.
    while (top->parent())
        top = top->parent();
    EXPECT_EQ(top->text(0), QStringLiteral("/"));
}

TEST_F(ConfZopDirTest, doubleClick_opensDirectoryAndReplacesTypedPath) {
    open();
    edit("NSPath")->setText(QStringLiteral("typed"));
    doubleClick(entry(QStringLiteral("browser")));
    EXPECT_EQ(nsDir()->path(), apps + QStringLiteral("/browser"));
    EXPECT_EQ(edit("NSPath")->text(), apps + QStringLiteral("/browser"));

    // Back up through a parent shown above.
    doubleClick(entry(QStringLiteral("apps")));
    // The path box follows each opened directory, upwards as well as downwards.
    EXPECT_EQ(edit("NSPath")->text(), apps);

    // Enter opens the current entry instead of pressing Cancel.
    nsDir()->setCurrentItem(entry(QStringLiteral("zeta")));
    QTest::keyClick(nsDir(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(edit("NSPath")->text(), apps + QStringLiteral("/zeta"));
}
