#pragma once
// The agent window on the desktop of the test process (test_desktop.h, brought up by desktop_test_main.cpp), driven
// as a person drives it: every click and key a real one through the X server, onto the agent's window or the
// browser's, and what the user sees read from the window manager (x_windows.h). A failed test leaves a screenshot in
// /tmp/roamling-<suite>-<test>.png.

#include "agent_window_test.h"
#include "browser/browser_start.h"
#include "event_loop.h"
#include "test_desktop.h"
#include "x_windows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

class DesktopAgentTest : public AgentWindowTest {
protected:
    using AgentWindowTest::AgentWindowTest;

    // Skips without the desktop or the browser, then sets up the link's places; a SetUp calls it first and returns
    // when linkSetUpFailed().
    void setUpDesktop(const QString& browserPath, const char* browserName) {
        if (!TestDesktopReady())
            GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop (and dbus-daemon, where asked for)";
        setUpLink(browserPath, browserName);
    }

    void TearDown() override {
        screenOnFailure();
        AgentWindowTest::TearDown();
    }

    // The agent as the program starts it, ready once the window manager has framed its window where it stays: the
    // clicks aim at where it put it.
    void startAgent(ZopForm::TransportFactory factory = StartBrowser) {
        ASSERT_NO_FATAL_FAILURE(AgentWindowTest::startAgent(std::move(factory)));
        ASSERT_TRUE(spinUntil([&] { return form->frameGeometry().top() < form->geometry().top(); }, 10000))
            << "the window manager never framed the agent's window";
    }

    // --- the agent's window, clicked for real

    // A click on widget (at its centre unless at is given), button pressed times; returns once the agent has taken
    // each release.
    void click(QWidget* widget, QPoint at = {}, int times = 1, int button = 1) {
        ASSERT_NE(widget, nullptr);
        ReleasesSeen releases;
        XClick(widget->mapToGlobal(at.isNull() ? widget->rect().center() : at), button, times);
        spinUntil([&] { return releases.count >= times; }, 5000);
    }
    void clickButton(const char* name) { click(form->findChild<QToolButton*>(QLatin1String(name))); }
    // The user picks folder tab index (the session list is the last).
    void showFolderTab(int index) {
        auto* rooms = form->findChild<QTabWidget*>("ZopRooms");
        ASSERT_NE(rooms, nullptr);
        click(rooms->tabBar(), rooms->tabBar()->tabRect(index).center());
        ASSERT_TRUE(spinUntil([&] { return rooms->currentIndex() == index; }, 5000));
    }
    void showSessionList() { showFolderTab(form->findChild<QTabWidget*>("ZopRooms")->count() - 1); }
    // A double click on a row of folder list index (0 or 1), its tab picked first.
    void openFolderLink(int index, int row) {
        ASSERT_NO_FATAL_FAILURE(showFolderTab(index));
        auto* entries = form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(index));
        ASSERT_NE(entries, nullptr);
        ASSERT_GT(entries->count(), row);
        entries->scrollToItem(entries->item(row)); // as the user scrolls the short list
        click(entries->viewport(), entries->visualItemRect(entries->item(row)).center(), 2);
    }
    // A double click on the session entry that records path.
    void openSessionEntry(const QString& path) {
        ASSERT_NO_FATAL_FAILURE(showSessionList());
        const int row = static_cast<int>(entries().indexOf(record(path)));
        ASSERT_GE(row, 0) << "no session entry for " << path.toStdString() << ": "
                          << entries().join(" | ").toStdString();
        grabList->scrollToItem(grabList->item(row));
        click(grabList->viewport(), grabList->visualItemRect(grabList->item(row)).center(), 2);
    }
    // A right click on list at a point of its viewport, then a click on its menu's action named action. The menu runs
    // a loop of its own: the click comes from a timer, which runs inside it too.
    void chooseFromMenu(QListWidget* list, QPoint at, const char* action) {
        ASSERT_NE(list, nullptr);
        // A menu that opens as its window takes the focus closes again at once: the user's first click went there.
        XActivate(QString::number(form->winId()));
        QTimer poll;
        bool clicked = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QLatin1String(action) && !menu->actionGeometry(a).isEmpty()) {
                    poll.stop();
                    clicked = true;
                    // The action's command may delete the menu while the click is taken: nothing of it is read after.
                    click(menu, menu->actionGeometry(a).center());
                    return;
                }
            }
        });
        poll.start(20);
        click(list->viewport(), at, 1, 3);
        ASSERT_TRUE(spinUntil([&] { return clicked && !QApplication::activePopupWidget(); }, 10000))
            << "no menu with " << action;
    }
    // A folder list's own menu, at its first link.
    void chooseFromFolderMenu(int index, const char* action) {
        ASSERT_NO_FATAL_FAILURE(showFolderTab(index));
        auto* entries = form->findChild<QListWidget*>(QStringLiteral("EntryList(%1)").arg(index));
        ASSERT_TRUE(entries && entries->count() > 0);
        chooseFromMenu(entries, entries->visualItemRect(entries->item(0)).center(), action);
    }
    // The session list's own menu, below its entries.
    void chooseFromSessionMenu(const char* action) {
        ASSERT_NO_FATAL_FAILURE(showSessionList());
        chooseFromMenu(grabList, {grabList->viewport()->width() / 2, grabList->viewport()->height() - 4}, action);
    }

private:
    // Mouse releases the agent's windows take while it lives: each click of the X server reaches one window once.
    struct ReleasesSeen : QObject {
        ReleasesSeen() { qApp->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QWindow*>(watched))
                ++count;
            return false;
        }
        int count = 0;
    };

    // What the screen showed when the test failed, for the one who reads the failure.
    void screenOnFailure() const {
        if (!HasFailure() || QStandardPaths::findExecutable("import").isEmpty())
            return;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QStringLiteral("roamling-%1-%2.png")
                                 .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))
                                 .replace('/', '-');
        const QString shot = QDir::temp().filePath(name);
        RunTool("import", {"-window", "root", shot});
        std::fprintf(stderr, "screen: %s\n", qPrintable(shot));
    }
};
