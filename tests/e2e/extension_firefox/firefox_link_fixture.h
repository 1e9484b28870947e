#pragma once
// One user's desktop for a test: a fresh home with the runtime folder, the user's Firefox started plainly first,
// then the real agent window (ZopForm) with BrowserLink=extension on the same display. What the user sees is read
// from the window manager (the title of the Firefox window on top is its tab on show), what the agent recorded from
// its session list, and every click and key goes through the X server.

#include "browser/browser_start.h"
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser_home.h"
#include "event_loop.h"
#include "message_recorder.h"
#include "opener_server.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"
#include "user_firefox.h"
#include "x_windows.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

class ExtensionFirefoxTest : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display with a window manager";
        if (!QFileInfo(kFirefoxProgram).isExecutable())
            GTEST_SKIP() << "no " << kFirefoxProgram.toStdString();
        ASSERT_TRUE(QFileInfo::exists(kBuiltXpi)) << "the build packs the extension";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(opener.isListening());
        const QString runtime = home.filePath("run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        home.setEnv("XDG_RUNTIME_DIR", runtime);
        home.setEnv("MOZ_CRASHREPORTER_DISABLE", "1");
        home.setEnv("ROAMLING_BROWSER_FLAGS", QString());
        const QString error = UserFirefox::prepare();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override {
        // What the screen showed when the test failed, for the one who reads the failure.
        if (HasFailure() && !QStandardPaths::findExecutable("import").isEmpty()) {
            const auto* test = testing::UnitTest::GetInstance()->current_test_info();
            const QString shot = QDir::temp().filePath(
                QStringLiteral("roamling-firefox-%1.png").arg(QString::fromUtf8(test->name()).replace('/', '-')));
            RunTool("import", {"-window", "root", shot});
            std::fprintf(stderr, "screen: %s\n", qPrintable(shot));
        }
        form.reset();
        // Every Firefox of the test: the one on the user's profile, whoever started it, and the agent's own.
        for (const QString& profile :
             {UserFirefox::profile(), UserFirefox::secondProfile(), BrowserProfileDir(BrowserKind::Firefox)}) {
            const qint64 pid = profileOwner(profile);
            if (pid <= 0)
                continue;
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            if (!spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 8000))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    // ---- the user's Firefox

    // Starts it plainly with url and waits until its window shows that page and the extension reached the host.
    void startFirefox(const QString& path) { startFirefoxAt(server.url(path), TestHttpServer::titleOf(path)); }
    void startFirefoxAt(const QString& url, const QString& title) {
        UserFirefox::start({url});
        ASSERT_TRUE(userSees(title, 40000)) << "Firefox did not show " << url.toStdString();
    }

    static qint64 profileOwner(const QString& profile) {
        const QString link = QFile::symLinkTarget(profile + "/lock");
        const qint64 pid = QFileInfo(link).fileName().section(QLatin1Char('+'), -1).toLongLong();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 ? pid : 0;
    }

    // The Firefox window on top shows a tab titled title (its window title is "<title> — Mozilla Firefox...").
    bool userSees(const QString& title, int timeoutMs = 15000) {
        return spinUntil(
            [&] {
                spinFor(50);
                const auto top = FirefoxOnTop();
                return top && top->title.startsWith(title + QStringLiteral(" \u2014 "));
            },
            timeoutMs);
    }
    QString seen() const {
        const auto top = FirefoxOnTop();
        return top ? top->title : QStringLiteral("(no Firefox window)");
    }

    // Brings w to the front as a click on the task list does, and waits until it has the focus.
    static void activate(const XWindow& w) { Xdo({"windowactivate", "--sync", w.id}); }
    static void activateTopFirefox() {
        if (const auto w = FirefoxOnTop())
            activate(*w);
    }
    // A left click at a point of the screen. The server takes the motion before the click, so no --sync (which
    // waits for a motion that never comes when the pointer is there already).
    static void clickScreen(QPoint p) {
        Xdo({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    }
    // Whether some Firefox window, on top or not, shows a tab titled title.
    static bool someWindowShows(const QString& title) {
        const QList<XWindow> all = FirefoxWindows();
        return std::any_of(all.begin(), all.end(),
                           [&](const XWindow& w) { return w.title.startsWith(title + QStringLiteral(" \u2014 ")); });
    }
    // A key as typed, to the window that has the focus.
    static void key(const QString& keys) { Xdo({"key", "--clearmodifiers", keys}); }
    static void type(const QString& text) { Xdo({"type", "--delay", "15", text}); }
    // Presses keys that open a new tab or window (Ctrl+T, Ctrl+N, Ctrl+Shift+P), then, once it has the focus, types
    // url into its address bar and goes there.
    static void openAndType(const QString& keys, const QString& url) {
        const auto before = ActiveWindow();
        key(keys);
        spinUntil(
            [&] {
                spinFor(50);
                const auto now = ActiveWindow();
                return now && now->isFirefox() && (!before || now->id != before->id || now->title != before->title);
            },
            10000);
        key("ctrl+l");
        type(url);
        key("Return");
    }

    // ---- the agent

    void startAgent(const std::string& extra = "", const std::string& link = "extension") {
        std::string ini = "[ZOP]\nMyName=Bob\nNetscape=" + kFirefoxProgram.toStdString() + "\nGrabTime=1\n";
        if (!link.empty())
            ini += "BrowserLink=" + link + "\n";
        // Bottom right, clear of the pages' own area.
        ini += "Left=13200\nTop=9300\nFavorite=Fav," + server.url("/page9").toStdString() +
               "\nNewURL=" + server.url("/page8").toStdString() + "\nNewsURL=" + server.url("/page7").toStdString() +
               "\n" + extra;
        dir.write(ini);
        link_ = nullptr;
        form = std::make_unique<ZopForm>([this](const QString& netscape, const QString& mode, QObject* parent) {
            auto started = factory(netscape, mode, parent);
            link_ = qobject_cast<ExtensionLink*>(started.get());
            return started;
        });
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
        ASSERT_NE(link_, nullptr) << "not the extension link";
        // The window manager places the frame; the click positions come from where it put it.
        const QPoint placed = form->pos();
        spinUntil([&] { return form->pos() != placed; }, 1000);
    }

    // A connection that reported its tab on show.
    bool linked(int timeoutMs = 20000) {
        return spinUntil([&] { return link_->shown() && link_->shown()->hasState(); }, timeoutMs);
    }

    QPoint onScreen(QWidget* w, QPoint local) const { return w->mapToGlobal(local); }
    void clickAt(QWidget* w, QPoint local, int clicks = 1) {
        const QPoint p = onScreen(w, local);
        QStringList args{"mousemove", QString::number(p.x()), QString::number(p.y()), "click"};
        if (clicks > 1)
            args << "--repeat" << QString::number(clicks) << "--delay"
                 << "60";
        Xdo(args << "1");
    }
    // A toolbar button clicked with the mouse.
    void press(const char* button) {
        auto* b = form->findChild<QToolButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        clickAt(b, b->rect().center());
    }
    void showRoom(int index) {
        auto* rooms = form->findChild<QTabWidget*>("ZopRooms");
        clickAt(rooms->tabBar(), rooms->tabBar()->tabRect(index).center());
        ASSERT_TRUE(spinUntil([&] { return rooms->currentIndex() == index; }, 3000));
    }
    // A double click on row of folder n's list.
    void openFolderLink(int n, int row) {
        showRoom(n - 1);
        auto* list = form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(n - 1));
        ASSERT_TRUE(list && row < list->count());
        clickAt(list->viewport(), list->visualItemRect(list->item(row)).center(), 2);
    }

    // A right click on list, then a click on its menu's action named action. The menu may run a loop of its own
    // (a list's actions menu does): the click comes from a timer, which runs inside it too.
    void chooseFromMenu(QListWidget* list, const char* action) {
        // A menu that opens as its window takes the focus closes again at once: the user's first click went there.
        Xdo({"windowactivate", "--sync", QString::number(form->winId())});
        QTimer poll;
        bool clicked = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QLatin1String(action) && !menu->actionGeometry(a).isEmpty()) {
                    poll.stop();
                    clickAt(menu, menu->actionGeometry(a).center());
                    clicked = true;
                }
            }
        });
        poll.start(20);
        const QPoint at = onScreen(list->viewport(), {30, 8});
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
        ASSERT_TRUE(spinUntil([&] { return clicked && !QApplication::activePopupWidget(); }, 8000))
            << "no menu with " << action;
    }
    // "Open All" from folder n's menu.
    void openAllByMenu(int n) {
        showRoom(n - 1);
        chooseFromMenu(form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(n - 1)), "OpenAll");
    }
    // A double click on the session entry that records path.
    void openSessionEntry(const QString& path) {
        const int row = static_cast<int>(entries().indexOf(record(path)));
        ASSERT_GE(row, 0) << entries().join(" | ").toStdString();
        clickAt(grabList->viewport(), grabList->visualItemRect(grabList->item(row)).center(), 2);
    }

    QString top() const { return grabList->count() ? grabList->item(0)->text() : QString(); }
    QStringList entries() const {
        QStringList all;
        for (int i = 0; i < grabList->count(); ++i)
            all << grabList->item(i)->text();
        return all;
    }
    QString record(const QString& path) const { return TestHttpServer::titleOf(path) + "," + server.url(path); }
    // The session list's newest entry is path's page.
    bool recorded(const QString& path, int timeoutMs = 15000) {
        return spinUntil([&] { return top() == record(path); }, timeoutMs);
    }
    // A request for path beyond the count seen before.
    bool requested(const QString& path, int before, int timeoutMs = 15000) {
        return spinUntil([&] { return server.count(path) > before; }, timeoutMs);
    }

    BrowserHome home;
    TempWinDir dir;
    MessageRecorder messages;
    TestHttpServer server;
    OpenerServer opener;
    ZopForm::TransportFactory factory = StartBrowser;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
    ExtensionLink* link_ = nullptr;
};
