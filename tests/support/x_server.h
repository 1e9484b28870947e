#pragma once
// An X server (Xvfb) for tests that need browser windows, unless the run already has a display.

#include "event_loop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

class XServer {
public:
    XServer() {
        if (!qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        const QString display = QStringLiteral(":%1").arg(90 + (QCoreApplication::applicationPid() % 400));
        m_xvfb.start("Xvfb", {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted(3000))
            return;
        spinFor(500);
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
