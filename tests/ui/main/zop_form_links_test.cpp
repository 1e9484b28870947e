// Links into and out of the folder lists: drops in every form browsers use, drags out, the folder menu with
// Open All and bookmark files.
#include "file_answers.h"
#include "zop_form_fixture.h"

#include "folders/folder_store.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/main/folder_list.h"
#include "ui/main/session_list.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <filesystem>

namespace {

// Drives the folder lists through synthetic drag, drop and context menu events, then checks three
// places: the list on show, the settings file and the recorded message boxes. LinksTest supplies
// the event helpers on top of the scripted browser, and DropTest runs one drop for each MIME form.
// Lists and tabs count from 0 while the stored sections count from 1, so EntryList(0) shows "Room
// 1". A stored record is a name, a comma and a URL, split at the first comma, which is why commas
// inside names are stored as another character.
const QString Fixtures = QStringLiteral(ROAMLING_TEST_DATA "/bookmarks/");

// Gives the string's UTF-16 code units as raw bytes in the machine's own byte order, two per unit
// and without a byte order mark. On a little-endian machine "M" becomes 4D 00. The copy is deep,
// so the result outlives the argument.
QByteArray utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

std::string folderWith(int links) {
    std::string text = "[Room 1]\r\nLinks=" + std::to_string(links) + "\r\n";
    for (int k = 1; k <= links; ++k)
        text += "Link " + std::to_string(k) + "=Page " + std::to_string(k) + ",http://p" + std::to_string(k) +
                ".example/\r\n";
    return text;
}

class LinksTest : public ZopFormTest {
protected:
    QListWidget* entryList(int i) const {
        return form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(i));
    }
    QStringList items(int i) const {
        QStringList out;
        for (int k = 0; k < entryList(i)->count(); ++k)
            out << entryList(i)->item(k)->text();
        return out;
    }

    // Sends a drag over target and drops it there, as the window system does; true when the drop was taken.
    static bool dragAndDrop(QWidget* target, const QPoint& at, QMimeData* data) {
        // Qt delivers a drop only to a widget that accepted the drag on entry, so a refused enter
        // event ends the attempt here and counts as a refused drop. The actions offered are copy
        // and link, not move.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // Lets work queued by the drop run before the caller looks at lists, messages or the file.
        settle();
        return drop.isAccepted();
    }

    // Brings folder i's tab to the front first, so that its list is the one on show, then sends
    // the right click to the viewport, the widget that receives mouse events in an item view. The
    // menu is found by its object name, so the result is null when none was opened.
    QMenu* openMenu(int i) {
        form->findChild<QTabWidget*>("ZopRooms")->setCurrentIndex(i);
        QWidget* viewport = entryList(i)->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(viewport, &event);
        QCoreApplication::processEvents();
        return form->findChild<QMenu*>(QStringLiteral("FolderMenu(%1)").arg(i));
    }
    // Chooses command from folder i's context menu, as the user does; the menu is gone afterwards.
    void choose(int i, const char* command) {
        // The command or closing the menu may delete it, and the QPointer then turns null, so the
        // delete below cannot hit a dead object. Removing a menu that is left over also keeps the
        // next openMenu from finding it under the same name.
        QPointer<QMenu> menu = openMenu(i);
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(command)->trigger();
        if (menu) {
            menu->close();
            delete menu.data();
        }
    }

    // Stands in for the file chooser: answer is the path it hands back, while asked and suggested
    // record the titles and the proposed file name.
    FileAnswers files;
};

struct DropCase {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> formats;
    const char* record; // as stored
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

// LinksTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DropTest : public LinksTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, linkDroppedOnAFolderList_isAddedAsTheAddButtonAdds) {
    startShown(std::string(BaseIni) + folderWith(1));
    form->findChild<QTabWidget*>("ZopRooms")->setCurrentIndex(0);
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : GetParam().formats)
        data->setData(format, bytes);
    // The events only borrow the MIME data, so the test deletes it itself after the drop.
    ASSERT_TRUE(dragAndDrop(entryList(0)->viewport(), QPoint(10, 10), data));
    delete data;
    EXPECT_EQ(messages.informed, QStringList{"OK. Entry added to list!"});
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 2);
    const std::string record = ReadIniString(SettingsFile, "Room 1", "Link 2");
    EXPECT_EQ(record, GetParam().record);
    // The list shows the stored name, which is everything before the record's first comma.
    EXPECT_EQ(items(0).last().toStdString(), record.substr(0, record.find(',')));
}

// The bytes E2 80 9A are U+201A, a low quotation mark that looks like a comma. "Hello, World" is
// stored with it, while the comma in the URL x,y stays. The URI list carries no title, so the URL
// serves as the name too: a,b is changed in the name half and kept in the URL half. Its line
// starting with # is a comment and yields no link.
INSTANTIATE_TEST_SUITE_P(
    MimeForms, DropTest,
    ::testing::Values(
        DropCase{"mozUrlUtf16",
                 {{"text/x-moz-url", utf16(QStringLiteral("http://a.example/x,y\nHello, World"))}},
                 "Hello\xE2\x80\x9A World,http://a.example/x,y"},
        DropCase{
            "mozUrlUtf8", {{"text/x-moz-url", "https://b.example/\r\nB \xC3\xA9"}}, "B \xC3\xA9,https://b.example/"},
        DropCase{"netscapeUrl", {{"_NETSCAPE_URL", "http://n.example/\nNetscape"}}, "Netscape,http://n.example/"},
        DropCase{"html",
                 {{"text/html", "<meta charset=\"utf-8\"><a href=\"http://h.example/?a=1&amp;b=2\">Link &amp; "
                                "text</a>"}},
                 "Link & text,http://h.example/?a=1&b=2"},
        DropCase{"uriList",
                 {{"text/uri-list", "# from a file manager\r\nhttp://u.example/a,b\r\n"}},
                 "http://u.example/a\xE2\x80\x9A"
                 "b,http://u.example/a,b"},
        // The title-bearing form wins over the bare list.
        DropCase{"mozUrlBeforeUriList",
                 {{"text/uri-list", "http://m.example/\r\n"},
                  {"text/x-moz-url", utf16(QStringLiteral("http://m.example/\nM"))}},
                 "M,http://m.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksTest, drop_withoutALink_isRefused_andOnAFullListSaysSo) {
    // Twenty links fill a folder, which the second half of the test needs; the first half is
    // refused for lack of a link, whatever the room left.
    startShown(std::string(BaseIni) + folderWith(20));
    form->findChild<QTabWidget*>("ZopRooms")->setCurrentIndex(0);
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    text.setData(QStringLiteral("text/html"), "<b>no anchor</b>");
    EXPECT_FALSE(dragAndDrop(entryList(0)->viewport(), QPoint(10, 10), &text));

    QMimeData link;
    link.setData(QStringLiteral("text/uri-list"), "http://full.example/\r\n");
    const std::string before = dir.read();
    // Unlike the drop without a link, this one is accepted and then answered with a message, so
    // the return value alone does not tell whether a link was stored.
    EXPECT_TRUE(dragAndDrop(entryList(0)->viewport(), QPoint(10, 10), &link));
    EXPECT_EQ(messages.informed, QStringList{"Sorry, this list is full."});
    EXPECT_EQ(dir.read(), before);
}

// A dropped link comes from outside, as an imported one does: a script or data link would run or show what its
// sender chose in the page on show once opened, so it is refused with the import's reason and nothing is stored.
TEST_F(LinksTest, drop_ofAScriptOrDataLink_isRefusedAsTheImportRefusesIt) {
    // The mixed-case JavaScript: entry makes sure the scheme is compared without regard to case.
    for (const QByteArray& url : {QByteArray("javascript:alert(document.cookie)"), QByteArray("JavaScript:void(0)"),
                                  QByteArray("data:text/html,<script>alert(1)</script>")}) {
        startShown(std::string(BaseIni) + folderWith(1));
        form->findChild<QTabWidget*>("ZopRooms")->setCurrentIndex(0);
        QMimeData link;
        link.setData(QStringLiteral("text/x-moz-url"), url + "\nClick me");
        const std::string before = dir.read();
        // The return value is left unchecked on purpose of the assertions below: the message, the
        // file and the list decide whether the link was refused.
        dragAndDrop(entryList(0)->viewport(), QPoint(10, 10), &link);
        ASSERT_EQ(messages.informed.size(), 1) << url.constData();
        EXPECT_TRUE(messages.informed[0].endsWith(QStringLiteral(": not a web link"))) << url.constData();
        EXPECT_EQ(dir.read(), before) << url.constData();
        EXPECT_EQ(items(0), QStringList{"Page 1"});
        messages.informed.clear();
        // Each pass needs a new window and an empty message list, or the size check above would
        // count the previous pass's message.
        form.reset();
    }
}

TEST_F(LinksTest, dropOnAFolderTab_goesToThatFolder_evenFromTheSessionTab) {
    startShown(BaseIni);
    QTabBar* tabs = form->findChild<QTabWidget*>("ZopRooms")->tabBar();
    QMimeData link;
    link.setData(QStringLiteral("_NETSCAPE_URL"), "http://t.example/\nTab");
    // The tab's position picks the folder, not the tab on show: tab 1 is "Room 2". That section is
    // not in the settings yet, so the link is stored as Link 1.
    EXPECT_TRUE(dragAndDrop(tabs, tabs->tabRect(1).center(), &link));
    EXPECT_EQ(items(1), QStringList{"Tab"});
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 1"), "Tab,http://t.example/");
    EXPECT_FALSE(dragAndDrop(tabs, tabs->tabRect(2).center(), &link)) << "the session tab takes no links";
}

TEST_F(LinksTest, dragOut_carriesTheStoredUrlAndTheNameWithItsCommas) {
    startShown(std::string(BaseIni) + "[Room 2]\r\nLinks=1\r\nLink 1=Hello\xE2\x80\x9A World,http://c.example/a,b\r\n");
    // The caller owns what dragData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(qobject_cast<FolderList*>(entryList(1))->dragData(0));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("text/uri-list"), QByteArray("http://c.example/a,b\r\n"));
    // The stored U+201A turns back into an ordinary comma on the way out, so a name dropped
    // elsewhere reads as it did before it was stored. The URL's own comma needs no change.
    EXPECT_EQ(data->data("text/x-moz-url"), utf16(QStringLiteral("http://c.example/a,b\nHello, World")));
    EXPECT_EQ(data->text(), QStringLiteral("http://c.example/a,b"));

    fake->queuePage(PageInfo{"http://s.example/", "Session, page"});
    tick();
    // The scripted browser answers asynchronously; without this the session list would still have
    // no row 0.
    settle();
    std::unique_ptr<QMimeData> session(form->findChild<SessionList*>("GrabList")->dragData(0));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->data("text/x-moz-url"), utf16(QStringLiteral("http://s.example/\nSession, page")));
    EXPECT_EQ(qobject_cast<FolderList*>(entryList(0))->dragData(0), nullptr) << "no item, no drag";
}

TEST_F(LinksTest, rightClick_showsTheFolderMenu_OpenAllOnlyWithLinks) {
    startShown(std::string(BaseIni) + folderWith(2));
    QMenu* menu = openMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Open All", "", "Import Bookmarks…", "Export Bookmarks…"}));
    EXPECT_TRUE(menu->findChild<QAction*>("OpenAll")->isEnabled());
    menu->close();
    QCoreApplication::processEvents();

    QMenu* empty = openMenu(1);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->findChild<QAction*>("OpenAll")->isEnabled());
    empty->close();
}

TEST_F(LinksTest, openAll_sendsTheWebLinksInOrderAsOneBatch) {
    // Of the six records, links 1, 4 and 5 go out, in stored order. The script and mail links are
    // left out, and HTTPS in capitals is recognized and passed on as written. Link 6 has no comma
    // at all, so it also covers a record without a separate name.
    startShown(std::string(BaseIni) +
               "[Room 1]\r\nLinks=6\r\nLink 1=A,http://a.example/x,y\r\nLink 2=Script,javascript:alert(1)\r\n"
               "Link 3=Mail,mailto:me@mail.example\r\nLink 4=F,file:///tmp/f.html\r\nLink 5=B,HTTPS://b.example/\r\n"
               "Link 6=ftp://files.example/\r\n");
    openMenu(0)->findChild<QAction*>("OpenAll")->trigger();
    // A single batch matters as much as its content: one request for each link would make this
    // count 3.
    ASSERT_EQ(fake->backgroundBatches.size(), 1u);
    // ftp: is the desktop's now: no browser opens it as a page.
    EXPECT_EQ(fake->backgroundBatches[0],
              (QStringList{"http://a.example/x,y", "file:///tmp/f.html", "HTTPS://b.example/"}));
    EXPECT_TRUE(fake->openedUrls.isEmpty());
}

TEST_F(LinksTest, importFromTheMenu_oneFolderOfTheFile_intoTheChosenFolder_andSaysWhatHappened) {
    startShown(std::string(BaseIni) + "[Room 2]\r\nLinks=1\r\nLink 1=Held,http://c.example/\r\n");
    files.answer = Fixtures + QStringLiteral("chromium.html");
    QStringList offered;
    // Must be set up before the command is triggered, because the dialog runs its own event loop
    // and trigger does not return until it closes. The callback may use offered by reference for
    // the same reason.
    closeNextModal([&](QWidget* dialog) {
        auto* sources = dialog->findChild<QListWidget*>("SourceList");
        for (int k = 0; k < sources->count(); ++k)
            offered << sources->item(k)->text();
        sources->setCurrentRow(1); // "Bookmarks bar" and the folder inside it
        // The menu was opened on folder 0, but the target chosen here is folder 1, so the import
        // has to follow the dialog and leave folder 0 empty.
        dialog->findChild<QComboBox*>("TargetCombo")->setCurrentIndex(1);
        dialog->findChild<QPushButton*>("OKBtn")->click();
    });
    openMenu(0)->findChild<QAction*>("ImportBookmarks")->trigger();
    EXPECT_EQ(files.asked, QStringList{"Import Bookmarks"});
    EXPECT_EQ(offered, (QStringList{"All links (4)", "Bookmarks bar (4)", "  Folder 1, \"Work\" & Play (2)",
                                    "Other bookmarks (0)"}));
    // "Bookmarks bar" counts 4 links, including the 2 of its inner folder. One is a script link
    // and one has the URL already stored under the name "Held", so duplicates are recognized by
    // URL and not by name. That leaves 2 added, and the folder grows from 1 to 3.
    EXPECT_EQ(messages.informed,
              QStringList{QStringLiteral("2 links added to \"Room  2\".\r2 links skipped:\r"
                                         "javascript:alert(1) <javascript:alert(1)>: not a web link\r"
                                         "C <http://c.example/>: already in the folder")});
    EXPECT_EQ(items(1), (QStringList{"Held", QStringLiteral("Tom & Jerry\u201A \"the\" <show> '99"), "Café"}));
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 3);
    EXPECT_EQ(items(0), QStringList{});
}

TEST_F(LinksTest, import_cancelledUnreadableOrEmpty_storesNothing) {
    startShown(BaseIni);
    // One snapshot serves all four attempts, so a write by any of them shows up in the comparison
    // at the end.
    const std::string before = dir.read();
    files.answer.clear();
    choose(0, "ImportBookmarks");
    EXPECT_TRUE(messages.informed.isEmpty());

    files.answer = Fixtures + QStringLiteral("no-such-file.html");
    choose(0, "ImportBookmarks");
    ASSERT_EQ(messages.informed.size(), 1);
    // Only the start is compared, which leaves the wording of the reason after the path open.
    EXPECT_TRUE(messages.informed[0].startsWith(QStringLiteral("Sorry, the file could not be read:\r") + files.answer))
        << messages.informed[0].toStdString();

    QTemporaryDir tmp;
    const QString empty = tmp.filePath(QStringLiteral("empty.html"));
    // Opening for writing creates a file of zero bytes, and the temporary QFile closes it at the
    // end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    files.answer = empty;
    choose(0, "ImportBookmarks");
    EXPECT_EQ(messages.informed.last(), QStringLiteral("There are no links in this file:\r") + empty);

    files.answer = Fixtures + QStringLiteral("latin1.html");
    closeNextModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("CancelBtn")->click(); });
    choose(0, "ImportBookmarks");
    // The two messages are those of the unreadable and the empty file; neither cancelled attempt
    // adds one.
    EXPECT_EQ(messages.informed.size(), 2) << "a cancelled choice says nothing";
    EXPECT_EQ(dir.read(), before);
}

TEST_F(LinksTest, exportFromTheMenu_writesTheFile_orSaysWhyNot) {
    startShown(std::string(BaseIni) + folderWith(1));
    QTemporaryDir tmp;
    files.answer = tmp.filePath(QStringLiteral("out.html"));
    openMenu(0)->findChild<QAction*>("ExportBookmarks")->trigger();
    EXPECT_EQ(files.asked, QStringList{"Export Bookmarks"});
    EXPECT_TRUE(files.suggested.endsWith(QStringLiteral("/roamling-bookmarks.html")));
    // Export covers both folders whichever list its menu was opened on.
    EXPECT_EQ(messages.informed, QStringList{QStringLiteral("Both folders were exported to:\r") + files.answer});
    QFile out(files.answer);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll().contains("<DT><A HREF=\"http://p1.example/\""));

    // The directory "missing" does not exist, so the file cannot be created there.
    files.answer = tmp.filePath(QStringLiteral("missing/out.html"));
    choose(0, "ExportBookmarks");
    EXPECT_TRUE(messages.informed.last().startsWith(QStringLiteral("Sorry, the bookmarks could not be written:\r") +
                                                    files.answer));
}

TEST_F(LinksTest, foldersChangedOutside_listsShowThem_andALoadedDialogKeepsThem) {
    // These settings name no browser, unlike BaseIni, which is what brings up the configuration
    // dialog during start-up. The dialog has thus read the folders before they change.
    dir.write(std::string("[ZOP]\r\nMyName=Bob\r\n") + folderWith(1));
    makeForm();
    closeNextModal([](QWidget*) {}); // the first-run configuration dialog
    ASSERT_TRUE(form->Form_Load());
    auto* conf = form->findChild<ConfZop*>("ConfZop");
    ASSERT_NE(conf, nullptr);
    // Writes to the settings behind the window's back. AppendLink counts folders from 1, so this
    // is the folder of EntryList(0), and the lists learn of it only through foldersChangedOutside.
    ASSERT_TRUE(AppendLink(1, "Outside,http://o.example/"));
    form->foldersChangedOutside();
    EXPECT_EQ(items(0), (QStringList{"Page 1", "Outside"}));
    auto* confList = conf->findChild<QListWidget*>("ConfList(0)");
    // The dialog's list must have grown from 1 to 2 as well, or saving from its older copy could
    // lose the new link. It shows whole records, where the main list shows names only.
    ASSERT_EQ(confList->count(), 2);
    EXPECT_EQ(confList->item(1)->text(), QStringLiteral("Outside,http://o.example/"));
}

} // namespace
