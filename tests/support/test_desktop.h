#pragma once
// The desktop of one test process: an X server (Xvfb) with openbox as its window manager and, when asked for, a
// session bus, the way a user's desktop has them (a second "firefox-esr URL" hands its URL to the running Firefox over
// that bus). Brought up by desktop_test_main.cpp before the QApplication, so the agent's own window is a real X window
// beside the browser's and xdotool's input reaches both. ctest runs every case in a process of its own: one desktop
// per test.

#include "x_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

// True when the test process's desktop came up and DISPLAY names it (desktop_test_main.cpp).
bool TestDesktopReady();

class TestDesktop {
public:
    explicit TestDesktop(bool sessionBus) {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return;
        }
        if (sessionBus && QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_xvfb = child();
        const QString display = StartXvfb(*m_xvfb, QStringLiteral("1280x800x24"));
        if (display.isEmpty())
            return;
        qputenv("DISPLAY", display.toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        m_wm = child();
        m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        m_wm->waitForStarted(5000);
        // The manager is up once it has named itself on the root window.
        if (!waitFor([&] { return rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id"); },
                     [&] { return m_wm->state() == QProcess::NotRunning; }))
            return;
        m_ready = !sessionBus;
        if (!sessionBus)
            return;
        m_bus = child();
        m_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_bus->waitForReadyRead(5000))
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->readLine().trimmed());
        m_ready = true;
    }
    ~TestDesktop() {
        stop(m_bus);
        stop(m_wm);
        stop(m_xvfb);
    }
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    bool ok() const { return m_ready && m_wm->state() == QProcess::Running; }

private:
    // "" while the display does not answer.
    static QByteArray rootProperty(const char* name) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
        xprop.waitForFinished(5000);
        return xprop.readAllStandardOutput();
    }
    // Ends with the test's process, also when a time-out kills it: the browsers on the display then end too.
    static std::unique_ptr<QProcess> child() {
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        return p;
    }
    // No event loop runs yet: the condition is polled.
    template <class Done, class Failed> static bool waitFor(Done done, Failed failed) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (failed() || clock.elapsed() > 10000)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    static void stop(std::unique_ptr<QProcess>& p) {
        if (!p || p->state() == QProcess::NotRunning)
            return;
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(1000);
    }

    std::unique_ptr<QProcess> m_xvfb, m_wm, m_bus;
    bool m_ready = false;
};
