/*
 * Checks the search dialog from both ends: the history it keeps in the [Search] section of the
 * settings file and the address it hands to the agent. A test usually writes a history, opens a
 * ZopSearch that loads it, searches, and then compares the file, the combo box and agent.opened.
 * Three states have to be kept apart: the file holds at most nine counted queries, a hidden dialog
 * keeps its longer list, and a new dialog starts from the file. The table at the end tests the
 * query encoding alone, without a window.
 */
#include "fake_agent.h"
#include "settings/settings_file.h"
#include "temp_windir.h"
#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/zop_search.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// What the tests expect before the encoded query in each opened address; an empty query sends it
// alone.
const QString Prefix = QStringLiteral("http://search.test/WW/IS/Titles?qt=");

class ZopSearchTest : public ::testing::Test {
protected:
    std::unique_ptr<ZopSearch> openDialog() {
        auto dialog = std::make_unique<ZopSearch>(agent);
        dialog->show();
        return dialog;
    }
    static QComboBox* combo(ZopSearch& d) { return d.findChild<QComboBox*>(QStringLiteral("SearchCombo")); }
    static QStringList items(ZopSearch& d) {
        QStringList list;
        for (int i = 0; i < combo(d)->count(); ++i)
            list << combo(d)->itemText(i);
        return list;
    }
    // setEditText changes the typed text without adding an entry, so a new entry in the list is
    // the search's own work.
    static void search(ZopSearch& d, const QString& query) {
        combo(d)->setEditText(query);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("Search")), Qt::LeftButton);
    }
    // A [Search] section holding the given queries, newest first, and the given count.
    void storeHistory(const QStringList& queries, int count) {
        // Written as raw text in the dialog's own format, with the blank in "Search 1" and after
        // "Searches=". The count is given apart from the queries, and the dialog goes by the
        // count.
        std::string text = "[Search]\n";
        for (int k = 1; k <= queries.size(); ++k)
            text += "Search " + std::to_string(k) + "=" + queries[k - 1].toStdString() + "\n";
        text += "Searches= " + std::to_string(count) + "\n";
        dir.write(text);
    }
    // NumberText brings the blank in front of the number, so stored(1) reads the key "Search 1".
    std::string stored(int k) { return ReadIniString("roamling.ini", "Search", "Search" + NumberText(k)); }
    int storedCount() { return ReadIniInt("roamling.ini", "Search", "Searches"); }

    TempWinDir dir;
    FakeAgent agent{dir};
};

TEST_F(ZopSearchTest, window_hasItsCaptionSizeAndControls) {
    auto d = openDialog();
    EXPECT_EQ(d->objectName(), "ZopSearch");
    EXPECT_EQ(d->windowTitle(), "ZopSearch");
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_EQ(d->size(), QSize(350, 69));
    EXPECT_FALSE(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ASSERT_NE(combo(*d), nullptr);
    EXPECT_TRUE(combo(*d)->isEditable());
    // With a completer, typing could turn a new query into an old one from the list.
    EXPECT_EQ(combo(*d)->completer(), nullptr);
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Search"))->isDefault());
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("Command1"))->text(), "Cancel");
    EXPECT_NE(d->findChild<QWidget*>(QStringLiteral("Image1")), nullptr);
    // Either is accepted, because an editable combo box shares its focus with its line edit.
    EXPECT_TRUE(d->focusWidget() == combo(*d) || d->focusWidget() == combo(*d)->lineEdit());
}

TEST_F(ZopSearchTest, load_withoutHistory_leavesTextEmpty) {
    auto d = openDialog();
    EXPECT_EQ(combo(*d)->count(), 0);
    EXPECT_EQ(combo(*d)->currentText(), "");
    // Merely opening the dialog must not create the settings file.
    EXPECT_FALSE(dir.exists());
}

TEST_F(ZopSearchTest, load_showsHistoryNewestFirstWithNewestInText) {
    storeHistory({"newest", "older", "oldest"}, 3);
    auto d = openDialog();
    EXPECT_EQ(items(*d), QStringList({"newest", "older", "oldest"}));
    EXPECT_EQ(combo(*d)->currentText(), "newest");
}

TEST_F(ZopSearchTest, load_missingKeyWithinCount_appendsEmptyEntry) {
    // The count says 2 but the first key is absent. Loading has to keep an empty entry in its
    // place, so that "second" stays in second position.
    dir.write("[Search]\nSearch 2=second\nSearches= 2\n");
    auto d = openDialog();
    EXPECT_EQ(items(*d), QStringList({"", "second"}));
}

TEST_F(ZopSearchTest, firstSearch_createsSectionWithCountOne) {
    auto d = openDialog();
    search(*d, QStringLiteral("cats"));
    EXPECT_EQ(dir.read(), "[Search]\nSearch 1=cats\nSearches= 1\n");
    EXPECT_EQ(agent.opened, QStringList({Prefix + "cats"}));
}

TEST_F(ZopSearchTest, search_withNineStored_shiftsDownAndDropsTheOldest) {
    const QStringList nine = {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9"};
    storeHistory(nine, 9);
    auto d = openDialog();
    search(*d, QStringLiteral("fresh"));
    EXPECT_EQ(storedCount(), 9);
    EXPECT_EQ(stored(1), "fresh");
    // Each old query moves down one key: q1 goes from 1 to 2 (k = 2 reads nine[0]) and q8 from 8
    // to 9 (k = 9 reads nine[7]), which leaves no key for q9.
    for (int k = 2; k <= 9; ++k)
        EXPECT_EQ(stored(k), nine[k - 2].toStdString()) << k;
    // Searches the whole file, so q9 may not survive under another key either.
    EXPECT_EQ(dir.read().find("q9"), std::string::npos);
    // The kept list shows the new query and all nine older ones; only nine are in the file.
    EXPECT_EQ(items(*d), QStringList({"fresh"}) + nine);
}

TEST_F(ZopSearchTest, search_forQueryAlreadyInHistory_keepsBothCopies) {
    storeHistory({"b", "a"}, 2);
    auto d = openDialog();
    search(*d, QStringLiteral("a"));
    // Duplicates are not merged: "b", "a" plus a new "a" becomes "a", "b", "a", and the count goes
    // from 2 to 3.
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(stored(1), "a");
    EXPECT_EQ(stored(2), "b");
    EXPECT_EQ(stored(3), "a");
}

TEST_F(ZopSearchTest, emptyQuery_removesItsKeyButCounts_andSendsPrefixAlone) {
    storeHistory({"a"}, 1);
    auto d = openDialog();
    search(*d, QString());
    // The empty query takes position 1, so "a" moves to key 2 and the count rises to 2. An empty
    // value removes its key instead of leaving "Search 1=", and the new key 2 lands at the end of
    // the section, after the count.
    EXPECT_EQ(dir.read(), "[Search]\nSearches= 2\nSearch 2=a\n");
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(agent.opened, QStringList({Prefix}));
}

TEST_F(ZopSearchTest, storedCountAboveNine_loadsAllAndWritesBackNine) {
    QStringList twelve;
    for (int k = 1; k <= 12; ++k)
        twelve << QStringLiteral("old%1").arg(k);
    storeHistory(twelve, 12);
    auto d = openDialog();
    EXPECT_EQ(combo(*d)->count(), 12);
    search(*d, QStringLiteral("new"));
    EXPECT_EQ(storedCount(), 9);
    EXPECT_EQ(stored(1), "new");
    // With "new" first, old1 to old8 fill keys 2 to 9; old9 to old12 are no longer counted.
    EXPECT_EQ(stored(9), "old8");
    // Keys beyond the count stay in the file, unread.
    EXPECT_EQ(stored(10), "old10");
}

TEST_F(ZopSearchTest, negativeStoredCount_loadsNothing) {
    dir.write("[Search]\nSearch 1=x\nSearches=-4\n");
    EXPECT_EQ(combo(*openDialog())->count(), 0);
}

TEST_F(ZopSearchTest, history_isWrittenBeforeTheRequest) {
    auto d = openDialog();
    search(*d, QStringLiteral("early"));
    // The fake agent keeps the file's content as it was when the request arrived, which is how the
    // order of writing and sending becomes visible.
    ASSERT_EQ(agent.fileAtRequest.size(), 1u);
    EXPECT_EQ(agent.fileAtRequest[0], "[Search]\nSearch 1=early\nSearches= 1\n");
}

TEST_F(ZopSearchTest, edgeBlanks_areSentAsPlusesAndStoredAsTyped) {
    auto d = openDialog();
    search(*d, QStringLiteral(" two  words "));
    // Encoding applies to the address only: each blank becomes its own plus, none is trimmed or
    // merged, while the file and the box keep the text as typed.
    EXPECT_EQ(agent.opened, QStringList({Prefix + "+two++words+"}));
    EXPECT_EQ(dir.read(), "[Search]\nSearch 1= two  words \nSearches= 1\n");
    EXPECT_EQ(combo(*d)->currentText(), " two  words ");
}

TEST_F(ZopSearchTest, search_hidesAndReopeningShowsTheKeptState) {
    storeHistory({"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 9);
    auto d = openDialog();
    search(*d, QStringLiteral("kept"));
    EXPECT_EQ(d->result(), DialogHidden);
    EXPECT_FALSE(d->isVisible());
    d->show();
    EXPECT_EQ(combo(*d)->currentText(), "kept");
    // The kept list has the new query and all nine loaded ones; a dialog opened afresh would load
    // nine.
    EXPECT_EQ(combo(*d)->count(), 10);
}

TEST_F(ZopSearchTest, cancel_discardsWithoutWritingOrSending_andANewDialogShowsNewestStored) {
    storeHistory({"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 9);
    {
        // The inner block destroys this dialog, so what the later ones show can only come from the
        // file.
        auto d = openDialog();
        search(*d, QStringLiteral("kept"));
    }
    const std::string before = dir.read();
    auto d = openDialog();
    combo(*d)->setEditText(QStringLiteral("typed but cancelled"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    EXPECT_EQ(d->result(), DialogDiscarded);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(dir.read(), before);
    // The one request is from the first search; cancelling added none.
    EXPECT_EQ(agent.opened.size(), 1);

    auto again = openDialog();
    EXPECT_EQ(combo(*again)->currentText(), "kept");
    EXPECT_EQ(combo(*again)->count(), 9);
}

TEST_F(ZopSearchTest, keys_enterSearches_escapeDoesNothing_closeIsCancel) {
    auto d = openDialog();
    combo(*d)->setEditText(QStringLiteral("by enter"));
    // Sent to the line edit inside the combo box, which gets the keys a user types.
    QTest::keyClick(combo(*d)->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(agent.opened.isEmpty());

    QTest::keyClick(combo(*d)->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(agent.opened, QStringList({Prefix + "by+enter"}));
    EXPECT_EQ(d->result(), DialogHidden);
    // Enter does not make the combo box insert the text a second time.
    EXPECT_EQ(items(*d), QStringList({"by enter"}));

    d->show();
    d->close();
    // The result follows the latest way out: closing the reopened dialog replaces the DialogHidden
    // left by the search.
    EXPECT_EQ(d->result(), DialogDiscarded);
    EXPECT_EQ(agent.opened.size(), 1);
}

TEST_F(ZopSearchTest, failedHistoryWrite_stillSearchesAndHides) {
    storeHistory({"a"}, 1);
    // Read-only for everyone, set before the dialog opens: the history still loads, but the new
    // query cannot be added.
    chmod(dir.file().c_str(), 0444);
    auto d = openDialog();
    search(*d, QStringLiteral("anyway"));
    EXPECT_EQ(agent.opened, QStringList({Prefix + "anyway"}));
    EXPECT_EQ(d->result(), DialogHidden);
    // The old history is intact, neither shifted nor cut short by the failed write.
    EXPECT_EQ(stored(1), "a");
}

// One row of the table: the text typed, as UTF-8, and the exact characters expected in the
// address.
struct Encoding {
    const char* typed;
    const char* sent;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its typed text,
// not by the raw bytes of the struct.
void PrintTo(const Encoding& e, std::ostream* os) {
    *os << '"' << e.typed << '"';
}

class SearchTextTest : public ::testing::TestWithParam<Encoding> {};

TEST_P(SearchTextTest, encodesForTheQueryString) {
    EXPECT_EQ(ZopSearch::searchText(QString::fromUtf8(GetParam().typed)).toStdString(), GetParam().sent);
}

// Since a blank turns into "+", a typed plus must become "%2B", or "1+1" would read as "1 1"; a
// typed "%" likewise becomes "%25". Letters, digits and "-._~" stay as they are. Other characters
// are encoded byte by byte from UTF-8, so one that takes four bytes, as in the last row, gives
// four %XX groups.
INSTANTIATE_TEST_SUITE_P(Table, SearchTextTest,
                         ::testing::Values(Encoding{"", ""}, Encoding{"plain", "plain"}, Encoding{"a b", "a+b"},
                                           Encoding{"  x  ", "++x++"}, Encoding{"1+1", "1%2B1"},
                                           Encoding{"a&b=c", "a%26b%3Dc"}, Encoding{"#tag", "%23tag"},
                                           Encoding{"100%", "100%25"}, Encoding{"C++ & more", "C%2B%2B+%26+more"},
                                           Encoding{"keep-._~", "keep-._~"}, Encoding{"a/b?c", "a%2Fb%3Fc"},
                                           Encoding{"caf\xC3\xA9", "caf%C3%A9"},
                                           Encoding{"\xE6\x97\xA5\xE6\x9C\xAC", "%E6%97%A5%E6%9C%AC"},
                                           Encoding{"\xF0\x9F\x94\x8D", "%F0%9F%94%8D"}));

} // namespace
