// The session's end while the real agent's start waits on the user: its X server goes away under the first-run box,
// under the first start's browser question, and under the running window. The agent must end at once, whatever it
// was waiting on, and leave its settings folder as it was: no half-written file, no process left for a display that
// is gone.
#include "dir_snapshot.h"
#include "runtime_dir.h"
#include "temp_windir.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

const QString Binary = QStringLiteral(ROAMLING_BINARY_DIR "/src/app/roamling");

struct SessionEndCase {
    const char* name;
    const char* ini;     // the settings file before the start; none for a first start
    bool hideBrowsers;   // no browser to be found anywhere, so the start asks for one with its first-run box
    const char* waiting; // the title of the window the start waits in; "" for any window of the agent
};

void PrintTo(const SessionEndCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionEndTest : public ::testing::TestWithParam<SessionEndCase> {
protected:
    SessionEndTest() : home(QDir::tempPath() + QStringLiteral("/roamling-home-XXXXXX")) {}

    // The agent's windows on the test's display, by its process (Qt names it in _NET_WM_PID), or by title.
    bool showsWindow(qint64 pid, const QString& title) const {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        search.setProcessEnvironment(env);
        QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
        if (title.isEmpty())
            args << QStringLiteral("--pid") << QString::number(pid);
        else
            args << QStringLiteral("--name") << QRegularExpression::escape(title);
        search.start(QStringLiteral("xdotool"), args);
        return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
    }

    TempWinDir win;
    TempRuntimeDir run;
    QTemporaryDir home;
    QProcess xvfb;
    QString display;
};

TEST_P(SessionEndTest, theXServerGoingAway_endsTheWaitingStart_andLeavesTheSettingsAsTheyWere) {
    const SessionEndCase& c = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    if (c.hideBrowsers && QProcess::execute(QStringLiteral("unshare"), {"-r", "-m", "true"}) != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    display = StartXvfb(xvfb, QStringLiteral("1024x768x24"));
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    if (*c.ini)
        win.write(c.ini);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ROAMLING_WINDIR"), QString::fromStdString(win.path()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(run.path()));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "ROAMLING_BROWSER_FLAGS", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    QProcess agent;
    agent.setProcessEnvironment(env);
    if (c.hideBrowsers) {
        // The directories a browser is looked for in covered by an empty one, and a PATH that holds none.
        const QString empty = home.filePath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        const QString script = QStringLiteral("for d in /usr/lib/chromium /opt/google/chrome /usr/lib/firefox-esr "
                                              "/usr/lib/firefox; do [ -d $d ] && mount --bind \"$1\" $d; done; "
                                              "PATH=\"$1\" exec \"$2\"");
        agent.start(QStringLiteral("unshare"), {"-r", "-m", "/bin/sh", "-c", script, "sh", empty, Binary});
    } else {
        agent.start(Binary, {});
    }
    ASSERT_TRUE(agent.waitForStarted(5000));
    const bool waiting =
        QTest::qWaitFor([&] { return showsWindow(agent.processId(), QString::fromUtf8(c.waiting)); }, 20000);
    if (!waiting)
        agent.kill();
    ASSERT_TRUE(waiting) << "the start never waited on the user; stderr: "
                         << agent.readAllStandardError().toStdString();
    const auto before = SnapshotOf(win.path());
    ASSERT_FALSE(before.isEmpty()) << "no settings file to keep";

    xvfb.terminate();
    ASSERT_TRUE(xvfb.waitForFinished(10000));
    const bool ended = agent.waitForFinished(10000);
    if (!ended)
        agent.kill();
    EXPECT_TRUE(ended) << "the agent outlived its display";
    agent.waitForFinished(5000);
    EXPECT_EQ(SnapshotOf(win.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SessionEndTest,
    ::testing::Values(SessionEndCase{"firstRunBox", "[ZOP]\r\nMyName=Bob\r\n", true, ""},
                      // The machine's own browser is found, so a first start asks which way to work with it.
                      SessionEndCase{"browserQuestion", "", false, "Roamling: which browser?"},
                      SessionEndCase{"runningWindow", "[ZOP]\r\nMyName=Bob\r\nNetscape=/bin/true\r\n", false, ""}),
    [](const ::testing::TestParamInfo<SessionEndCase>& info) { return std::string(info.param.name); });

} // namespace
