#pragma once
// The X display of one test process: Xvfb with openbox as its window manager, and a session bus, the way a user's
// desktop has them (a second "firefox-esr URL" hands its URL to the running Firefox over that bus). ctest runs each
// test in a process of its own, so each test gets a display of its own. Started before the QApplication, so the
// agent's own window lives on it too and takes real clicks.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

class TestDesktop {
public:
    TestDesktop() {
        for (int n = 200 + int(QCoreApplication::applicationPid() % 300), tries = 0; tries < 40; ++n, ++tries) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_xvfb = child();
            m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_xvfb->start("Xvfb", {QStringLiteral(":%1").arg(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            m_xvfb->waitForStarted(5000);
            const QString display = QStringLiteral(":%1").arg(n);
            if (waitFor([&] { return !rootProperty("_NET_SUPPORTING_WM_CHECK", display).isEmpty(); },
                        [&] { return m_xvfb->state() == QProcess::NotRunning; })) {
                m_display = QStringLiteral(":%1").arg(n);
                break;
            }
            stop(m_xvfb);
        }
        if (m_display.isEmpty())
            return;
        qputenv("DISPLAY", m_display.toUtf8());
        m_wm = child();
        m_wm->start("openbox", {});
        m_wm->waitForStarted(5000);
        waitFor([&] { return rootProperty("_NET_SUPPORTING_WM_CHECK", m_display).contains("window id"); },
                [&] { return m_wm->state() == QProcess::NotRunning; });
        m_bus = child();
        m_bus->start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (m_bus->waitForReadyRead(5000))
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->readLine().trimmed());
    }
    ~TestDesktop() {
        stop(m_bus);
        stop(m_wm);
        stop(m_xvfb);
    }
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    bool ok() const { return !m_display.isEmpty() && m_wm && m_wm->state() == QProcess::Running; }

    // "" while the display does not answer.
    static QByteArray rootProperty(const char* name, const QString& display) {
        QProcess xprop;
        xprop.start("xprop", {"-display", display, "-root", name});
        xprop.waitForFinished(5000);
        return xprop.readAllStandardOutput();
    }

private:
    // Ends with the test's process, also when a time-out kills it: the browsers on the display then end too.
    static std::unique_ptr<QProcess> child() {
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        return p;
    }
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

    QString m_display;
    std::unique_ptr<QProcess> m_xvfb, m_wm, m_bus;
};
