#pragma once
// An X server (Xvfb) for tests that need browser windows, unless the run already has a display.

#include "event_loop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Starts Xvfb on a display it picks itself among the free ones, so suites running side by side never collide, and
// returns ":N" once the server says it accepts connections (-displayfd), "" when it did not come up.
inline QString StartXvfb(QProcess& xvfb, const QString& screen) {
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(3000))
        return {};
    QByteArray said;
    while (!said.contains('\n') && xvfb.waitForReadyRead(10000))
        said += xvfb.readAllStandardOutput();
    bool number = false;
    const int display = said.trimmed().toInt(&number);
    if (!number) {
        xvfb.kill();
        xvfb.waitForFinished(3000);
        return {};
    }
    return QStringLiteral(":%1").arg(display);
}

class XServer {
public:
    XServer() {
        if (!qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        const QString display = StartXvfb(m_xvfb, QStringLiteral("1280x800x24"));
        if (display.isEmpty())
            return;
        qputenv("DISPLAY", display.toUtf8());
        m_started = true;
    }
    ~XServer() {
        if (m_started) {
            qunsetenv("DISPLAY");
            m_xvfb.terminate();
            m_xvfb.waitForFinished(3000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    static bool available() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

private:
    QProcess m_xvfb;
    bool m_started = false;
};

// A suite whose tests share one X server, started before its first test and ended after its last.
class XServerTest : public testing::Test {
public:
    static void SetUpTestSuite() { s_x = new XServer; }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }

private:
    static inline XServer* s_x = nullptr;
};
