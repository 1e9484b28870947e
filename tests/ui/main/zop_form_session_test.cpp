// The session list's context menu (pause, resume, clear), its bound, and the page icons beside list entries.
#include "zop_form_fixture.h"

#include "ui/platform/page_icon_cache.h"
#include "ui/widgets/page_icons.h"
#include "ui/widgets/pictures.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr const char* FolderIni = "[ZOP]\r\nMyName=Bob\r\nNetscape=/opt/browser\r\nGrabTime=4\r\n"
                                  "[Room 1]\r\nLinks=2\r\nLink 1=Folder site,https://folder.example/start\r\n"
                                  "Link 2=Local file,file:///home/bob/notes.html\r\n";

QByteArray pngOf(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// The colour an entry's icon shows in its middle at 1x.
QColor iconColour(const QListWidgetItem* item) {
    return item->icon().pixmap(QSize(16, 16), 1.0).toImage().pixelColor(8, 8);
}

QColor neutralColour() {
    return picture(QStringLiteral("page")).toImage().pixelColor(8, 8);
}

class SessionTest : public ZopFormTest {
protected:
    void SetUp() override { startShown(FolderIni); }

    void grab(const QString& url, const QString& title) {
        fake->queuePage(PageInfo{url, title});
        tick();
        settle();
    }
    QListWidget* grabList() const { return child<QListWidget>("GrabList"); }
    QListWidget* entryList(int i) const {
        return form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(i));
    }
    QTimer* grabTimer() const { return child<QTimer>("GrabTimer"); }
    QAction* action(const char* name) const { return child<QAction>(name); }
    // The texts of the context menu as the user sees it.
    QStringList menuTexts() const {
        QStringList texts;
        for (const QAction* a : grabList()->actions())
            if (a->isVisible() && !a->isSeparator())
                texts << a->text();
        return texts;
    }
    QTabWidget* rooms() const { return child<QTabWidget>("ZopRooms"); }

    // The page icons go to a directory of this test, never the user's cache.
    ScopedEnv cacheHome{"XDG_CACHE_HOME", dir.path() + "/cache"};
};

TEST_F(SessionTest, contextMenu_offersPauseAndClear) {
    EXPECT_EQ(grabList()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(menuTexts(), (QStringList{"Pause Watching", "Clear List"}));
    action("PauseWatching")->trigger();
    EXPECT_EQ(menuTexts(), (QStringList{"Resume Watching", "Clear List"}));
    action("ResumeWatching")->trigger();
    EXPECT_EQ(menuTexts(), (QStringList{"Pause Watching", "Clear List"}));
}

TEST_F(SessionTest, paused_sendsNoRequestsAndShowsOnTheSessionTab) {
    grab("http://a.example/", "A");
    const int requests = fake->pageRequests;
    ASSERT_TRUE(grabTimer()->isActive());
    action("PauseWatching")->trigger();

    EXPECT_FALSE(grabTimer()->isActive());
    tick();
    settle();
    EXPECT_EQ(fake->pageRequests, requests);
    EXPECT_FALSE(rooms()->tabIcon(2).isNull());
    EXPECT_EQ(rooms()->tabText(2), "Session");
    EXPECT_FALSE(rooms()->tabBar()->tabToolTip(2).isEmpty());
    // The period is the configured one, for when watching resumes.
    EXPECT_EQ(grabTimer()->interval(), 4000);
}

TEST_F(SessionTest, replyOnItsWayWhenPaused_isNotRecorded) {
    fake->holdReplies = true;
    fake->queuePage(PageInfo{"http://late.example/", "Late"});
    tick();
    action("PauseWatching")->trigger();
    ASSERT_TRUE(fake->releaseOne());
    settle();
    EXPECT_EQ(grabList()->count(), 0);
}

TEST_F(SessionTest, resume_looksAtOnceAndKeepsThePeriod) {
    action("PauseWatching")->trigger();
    // The configuration dialog changes the period while paused: it is kept, watching stays paused.
    form->setGrabSeconds(7);
    EXPECT_FALSE(grabTimer()->isActive());
    EXPECT_EQ(grabTimer()->interval(), 7000);

    fake->queuePage(PageInfo{"http://b.example/", "B"});
    const int requests = fake->pageRequests;
    action("ResumeWatching")->trigger();
    settle();
    EXPECT_TRUE(grabTimer()->isActive());
    EXPECT_EQ(grabTimer()->interval(), 7000);
    EXPECT_EQ(fake->pageRequests, requests + 1);
    EXPECT_EQ(grabList()->item(0)->text(), "B,http://b.example/");
    EXPECT_TRUE(rooms()->tabIcon(2).isNull());
}

TEST_F(SessionTest, resumeWithMonitorOff_staysOff) {
    form->setGrabSeconds(0);
    action("PauseWatching")->trigger();
    const int requests = fake->pageRequests;
    action("ResumeWatching")->trigger();
    settle();
    EXPECT_FALSE(grabTimer()->isActive());
    EXPECT_EQ(fake->pageRequests, requests);
}

TEST_F(SessionTest, pausing_isNotStored) {
    // Closing stores the window's position and nothing else.
    const auto withoutPosition = [](std::string text) {
        for (const char* key : {"Left=", "Top="}) {
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
                const size_t end = text.find('\n', at);
                text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            }
        }
        return text;
    };
    const std::string before = dir.read();
    action("PauseWatching")->trigger();
    form->close();
    EXPECT_EQ(withoutPosition(dir.read()), withoutPosition(before));

    ASSERT_TRUE(start(std::string()));
    EXPECT_FALSE(form->watchingPaused());
    EXPECT_TRUE(grabTimer()->isActive());
    EXPECT_EQ(grabTimer()->interval(), 4000);
}

TEST_F(SessionTest, clearList_emptiesTheListAndForgetsOnlySessionIcons) {
    PageIconCache* icons = form->pageIconCache();
    ASSERT_TRUE(icons->directory().startsWith(QString::fromStdString(dir.path())));
    ASSERT_TRUE(icons->store("https://folder.example/", "image/png", pngOf(Qt::red)));
    ASSERT_TRUE(icons->store("https://session.example/", "image/png", pngOf(Qt::green)));
    grab("https://session.example/page", "Session page");
    grab("https://folder.example/other", "Folder site again");
    ASSERT_EQ(grabList()->count(), 2);

    action("ClearList")->trigger();
    EXPECT_EQ(grabList()->count(), 0);
    EXPECT_TRUE(icons->icon("https://session.example/").isNull());
    EXPECT_FALSE(icons->icon("https://folder.example/").isNull());
    EXPECT_EQ(iconColour(entryList(0)->item(0)), QColor(Qt::red));
    EXPECT_EQ(QDir(icons->directory()).entryList(QDir::Files).size(), 1);

    // The page on show is not grabbed again until the browser shows another one; watching goes on.
    grab("https://folder.example/other", "Folder site again");
    EXPECT_EQ(grabList()->count(), 0);
    grab("https://next.example/", "Next");
    EXPECT_EQ(grabList()->count(), 1);
}

TEST_F(SessionTest, list_keepsTheNewestThousand) {
    fake->answerAsync = false;
    for (int i = 0; i < 1000; ++i)
        grab(QStringLiteral("http://p%1.example/").arg(i), QStringLiteral("P%1").arg(i));
    ASSERT_EQ(grabList()->count(), 1000);
    // The user picks the oldest entry; the next page pushes it out and is selected itself.
    grabList()->setCurrentRow(999);
    grab("http://new.example/", "New");
    EXPECT_EQ(grabList()->count(), 1000);
    EXPECT_EQ(grabList()->currentRow(), 0);
    EXPECT_EQ(grabList()->item(0)->text(), "New,http://new.example/");
    EXPECT_EQ(grabList()->item(999)->text(), "P1,http://p1.example/");
}

TEST_F(SessionTest, entries_showTheirSitesIconOrTheNeutralPage) {
    form->pageIconCache()->store("https://known.example/", "image/png", pngOf(Qt::blue));
    grab("https://known.example/a", "Known");
    grab("https://unknown.example/", "Unknown");
    EXPECT_EQ(iconColour(grabList()->item(1)), QColor(Qt::blue));
    EXPECT_EQ(iconColour(grabList()->item(0)), neutralColour());
    // A link without a site of its own gets the neutral page too.
    rooms()->setCurrentIndex(0);
    EXPECT_EQ(iconColour(entryList(0)->item(1)), neutralColour());
}

TEST_F(SessionTest, pagesGrabbedInToolbarMode_haveTheirIconsInTheFullView) {
    form->pageIconCache()->store("https://known.example/", "image/png", pngOf(Qt::blue));
    press("ToolbarBtn");
    grab("https://known.example/a", "Known");
    press("FullScreenBtn");
    QCoreApplication::processEvents();
    ASSERT_TRUE(grabList()->isVisible());
    EXPECT_EQ(iconColour(grabList()->item(0)), QColor(Qt::blue));
}

TEST_F(SessionTest, folderLink_getsItsIconOnceTheCacheLearnsTheSite) {
    rooms()->setCurrentIndex(0);
    QListWidgetItem* link = entryList(0)->item(0);
    ASSERT_EQ(link->text(), "Folder site");
    EXPECT_EQ(iconColour(link), neutralColour());
    form->pageIconCache()->store("https://folder.example/favicon.ico", "image/png", pngOf(Qt::red));
    EXPECT_EQ(iconColour(link), QColor(Qt::red));
    EXPECT_EQ(iconColour(entryList(0)->item(1)), neutralColour());
    // A reload of the folders (the configuration dialog's Save) keeps the icons.
    form->reloadFolderLists();
    EXPECT_EQ(iconColour(entryList(0)->item(0)), QColor(Qt::red));
}

TEST_F(SessionTest, hiddenFolderList_getsItsIconsWhenShown) {
    form->pageIconCache()->store("https://folder.example/", "image/png", pngOf(Qt::red));
    // The window opens on the session tab: the folder rows wait, and pick up what the cache knows when shown.
    EXPECT_TRUE(entryList(0)->item(0)->icon().isNull());
    rooms()->setCurrentIndex(0);
    EXPECT_EQ(iconColour(entryList(0)->item(0)), QColor(Qt::red));
    // Clear List needs the sites of every folder link, shown or not.
    rooms()->setCurrentIndex(2);
    form->reloadFolderLists();
    action("ClearList")->trigger();
    EXPECT_FALSE(form->pageIconCache()->icon("https://folder.example/").isNull());
}

TEST(PageIconPixels, smallIcons_growByWholePixels) {
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
    const QIcon icon = PageIcons::iconFromImage(image);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage drawn = icon.pixmap(QSize(16, 16), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        const int factor = int(ratio);
        ASSERT_EQ(drawn.size(), QSize(16, 16) * factor) << ratio;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ASSERT_EQ(drawn.pixelColor(x, y), image.pixelColor(x / factor, y / factor))
                    << "ratio " << ratio << " at " << x << "," << y;
    }
}

} // namespace
