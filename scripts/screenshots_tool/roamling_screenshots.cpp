// Renders the agent window in both modes and every dialog to <out>/<name><suffix>.png, against a sample settings
// file in a fresh Windows directory, with no browser. Run under QT_QPA_PLATFORM=offscreen; QT_SCALE_FACTOR picks
// the scale.

#include "browser/window_info.h"
#include "dark_desktop.h"
#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/import_bookmarks.h"
#include "ui/dialogs/link_choice.h"
#include "ui/dialogs/zop_mail.h"
#include "ui/dialogs/zop_search.h"
#include "ui/main/folder_list.h"
#include "ui/main/link_label.h"
#include "ui/main/zop_form.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/widgets/picture_button.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

const char* SampleSettings = "[ZOP]\n"
                             "MyName=Zop\n"
                             "GrabTime= 5\n"
                             "Favorite=Debian,https://www.debian.org/\n"
                             "Netscape=/nonexistent/browser\n"
                             "[Rooms]\n"
                             "Room 1=Work\n"
                             "Room 2=Leisure\n"
                             "[Room 1]\n"
                             "Links= 3\n"
                             "Link 1=Qt documentation,https://doc.qt.io/\n"
                             "Link 2=Debian packages,https://packages.debian.org/\n"
                             "Link 3=CMake reference,https://cmake.org/cmake/help/latest/\n"
                             "[Room 2]\n"
                             "Links= 2\n"
                             "Link 1=Weather,https://weather.example/\n"
                             "Link 2=Recipes,https://recipes.example/\n"
                             "[Search]\n"
                             "Searches= 3\n"
                             "Search 1=pixel art palettes\n"
                             "Search 2=propeller beanie\n"
                             "Search 3=C++ & Qt\n";

// A site icon as a browser would hand it over: 16x16 PNG bytes.
QByteArray sampleIcon(const QColor& colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setBrush(colour);
    painter.drawEllipse(1, 1, 13, 13);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

bool save(QWidget* window, const QString& dir, const QString& name, const QString& suffix) {
    window->show();
    QApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png");
    const bool ok = window->grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    window->hide();
    return ok;
}

// The desktop's look the windows are shown under: a style by name with its own palette, or "Fusion-dark", Fusion
// with the dark palette a dark desktop hands every program.
bool useStyle(const QString& name) {
    const bool fusionDark = name == QLatin1String("Fusion-dark");
    QStyle* style = QStyleFactory::create(fusionDark ? QStringLiteral("Fusion") : name);
    if (!style)
        return false;
    QApplication::setStyle(style);
    QApplication::setPalette(fusionDark ? DarkDesktop(style->standardPalette()) : style->standardPalette());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir windir;
    qputenv("ROAMLING_WINDIR", windir.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", windir.filePath(QStringLiteral("data")).toLocal8Bit());
    // Page icons go to a cache of this run only.
    qputenv("XDG_CACHE_HOME", windir.filePath(QStringLiteral("cache")).toLocal8Bit());
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2 || !windir.isValid()) {
        std::fprintf(stderr, "usage: roamling_screenshots <output dir> [name suffix [style | Fusion-dark]]\n");
        return 2;
    }
    const QString out = args.at(1);
    const QString suffix = args.size() > 2 ? args.at(2) : QString();
    if (args.size() > 3 && !useStyle(args.at(3))) {
        std::fprintf(stderr, "no style %s here\n", qPrintable(args.at(3)));
        return 1;
    }
    // As the agent does: the desktop's palette stays for message boxes, its style gives way.
    useClassicStyle();
    QDir().mkpath(out);
    {
        QFile ini(windir.filePath(QStringLiteral("roamling.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write(SampleSettings) < 0)
            return 1;
    }

    ZopForm form([](const QString&, const QString&, QObject*) { return std::unique_ptr<BrowserTransport>(); });
    form.setBrowserDetector([] { return QString(); }); // the pictures show no browser, and none is looked for
    if (!form.Form_Load()) {
        std::fprintf(stderr, "the agent window did not load\n");
        return 1;
    }
    bool ok = true;
    form.show();
    QApplication::processEvents();
    // Pages reach the session list the way the browser's replies do.
    if (auto* grabLabel = form.findChild<LinkLabel*>(QStringLiteral("GrabLabel"))) {
        for (const PageInfo& page : {PageInfo{QStringLiteral("https://doc.qt.io/"), QStringLiteral("Qt Documentation")},
                                     PageInfo{QStringLiteral("https://www.debian.org/"),
                                              QStringLiteral("Debian -- The universal operating system")}})
            emit grabLabel->endpoint().replied(FormatWindowInfo(page).value_or(QString()));
    }
    // One site's icon known, the others shown with the neutral page.
    form.pageIconCache()->store(QStringLiteral("https://doc.qt.io/"), QStringLiteral("image/png"),
                                sampleIcon(QColor(0x41, 0xcd, 0x52)));
    ok &= save(&form, out, QStringLiteral("ZopForm"), suffix);
    // The window is driven through its controls, as the user drives it.
    const auto press = [&form](const char* name) {
        if (auto* button = form.findChild<QAbstractButton*>(QLatin1String(name)))
            button->click();
    };
    const auto sessionCommand = [&form](const char* name) {
        if (auto* action = form.findChild<QAction*>(QLatin1String(name)))
            action->trigger();
    };
    sessionCommand("PauseWatching");
    ok &= save(&form, out, QStringLiteral("ZopForm-paused"), suffix);
    if (auto* rooms = form.findChild<QTabWidget*>(QStringLiteral("ZopRooms"))) {
        rooms->setCurrentIndex(0);
        ok &= save(&form, out, QStringLiteral("ZopForm-folder"), suffix);
        rooms->setCurrentIndex(2);
    }
    sessionCommand("ResumeWatching");
    form.show();
    press("ToolbarBtn");
    QApplication::processEvents();
    ok &= save(&form, out, QStringLiteral("ZopForm-toolbar"), suffix);
    press("FullScreenBtn");

    ConfZop conf(form, &form);
    ok &= save(&conf, out, QStringLiteral("ConfZop"), suffix);

    ZopSearch search(form, &form);
    ok &= save(&search, out, QStringLiteral("ZopSearch"), suffix);
    ZopMail mail(form, &form);
    if (auto* text = mail.findChild<QLineEdit*>(QStringLiteral("MailText")))
        text->setText(QStringLiteral("friend@example.org"));
    ok &= save(&mail, out, QStringLiteral("ZopMail"), suffix);
    HelpFrm help(&form);
    ok &= save(&help, out, QStringLiteral("HelpFrm"), suffix);
    AboutZop about(form.homeUrl(), &form);
    ok &= save(&about, out, QStringLiteral("AboutZop"), suffix);
    // Only shown: nothing is set up before its OK.
    LinkChoice linkChoice([] { return ExtensionInstallResult{}; }, &form);
    ok &= save(&linkChoice, out, QStringLiteral("LinkChoice"), suffix);

    // The agent's own start page, for the browser to render: the Home button writes it (no "HomeURL" is set).
    const QString page = out + QStringLiteral("/start-page.html");
    QFile::remove(page);
    QFile::remove(ZopForm::startPagePath());
    press("ZopBtn");
    if (QFile::exists(ZopForm::startPagePath()) && QFile::copy(ZopForm::startPagePath(), page))
        std::printf("wrote %s\n", qPrintable(page));
    else
        ok = false;

    const BookmarkFile bookmarks = ParseBookmarkFile(
        "<DL><p><DT><H3>Bookmarks bar</H3><DL><p><DT><A HREF=\"https://doc.qt.io/\">Qt</A>"
        "<DT><H3>Work, \"Projects\" &amp; Play</H3><DL><p><DT><A HREF=\"https://cmake.org/\">CMake</A></DL><p>"
        "</DL><p><DT><H3>Other bookmarks</H3><DL><p><DT><A HREF=\"https://www.debian.org/\">Debian</A></DL><p></DL>");
    ImportBookmarks import(bookmarks, QStringLiteral("/home/zop/bookmarks.html"),
                           {form.findChild<QTabWidget*>()->tabText(0), form.findChild<QTabWidget*>()->tabText(1)}, 0,
                           &form);
    ok &= save(&import, out, QStringLiteral("ImportBookmarks"), suffix);
    QMenu* menu = form.findChild<FolderList*>(QStringLiteral("EntryList(0)"))->menu();
    ok &= save(menu, out, QStringLiteral("FolderMenu"), suffix);
    return ok ? 0 : 1;
}
