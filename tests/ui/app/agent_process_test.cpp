// The real roamling binary: its command line without a display, and a second start against a running agent.
#include "dir_snapshot.h"
#include "runtime_dir.h"
#include "temp_windir.h"
#include "ui/platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const QString Binary = QStringLiteral(ROAMLING_BINARY_DIR "/src/app/roamling");

class AgentProcessTest : public ::testing::Test {
protected:
    AgentProcessTest() : home(QDir::tempPath() + QStringLiteral("/roamling-home-XXXXXX")) {}

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // A browser that only notes that it was started: the agent runs an executable "Netscape" value as it is.
        browser = win.path() + "/bin/browser";
        startLog = win.path() + "/bin/starts";
        std::filesystem::create_directory(win.path() + "/bin");
        std::ofstream(browser) << "#!/bin/sh\necho started >> '" << startLog << "'\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        for (QProcess* agent : agents) {
            agent->kill();
            agent->waitForFinished(5000);
            delete agent;
        }
    }

    QProcessEnvironment environment(bool display = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROAMLING_WINDIR"), QString::fromStdString(win.path()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(run.path()));
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("ROAMLING_BROWSER_FLAGS"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
        }
        return env;
    }

    struct Run {
        int exitCode = -1;
        bool finished = false;
        QString out;
        QString err;
    };
    Run runToEnd(const QStringList& args, bool display = true, const QProcessEnvironment& extra = {}) const {
        QProcess process;
        QProcessEnvironment env = environment(display);
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(Binary, args);
        Run result;
        result.finished = process.waitForFinished(10000);
        if (!result.finished)
            process.kill();
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Starts an agent and waits until it serves later starts and its browser ran.
    QProcess* startAgent(int expectedStarts) {
        auto* agent = new QProcess;
        agents.push_back(agent);
        agent->setProcessEnvironment(environment());
        agent->start(Binary, {});
        const QString socket = SingleInstance::socketPath(QString::fromStdString(win.file()));
        const bool up = QTest::qWaitFor(
            [&] { return agent->state() == QProcess::Running && QFile::exists(socket) && starts() == expectedStarts; },
            10000);
        EXPECT_TRUE(up) << "agent not up; stderr: " << agent->readAllStandardError().constData();
        return agent;
    }

    int starts() const {
        QFile log(QString::fromStdString(startLog));
        return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count('\n')) : 0;
    }

    void writeSettings() {
        win.write("[ZOP]\r\nMyName=Bob\r\nNetscape=" + browser +
                  "\r\nNewsURL=http://news.example/\r\nNewURL=http://new.example/\r\nLeft= 1500\r\nTop= 1500\r\n");
    }

    TempWinDir win;
    TempRuntimeDir run;
    QTemporaryDir home;
    std::string browser;
    std::string startLog;
    std::vector<QProcess*> agents;
};

TEST_F(AgentProcessTest, versionAndHelp_answerWithoutADisplayAndTouchNothing) {
    win.write("[ZOP]\nMyName=Bob\n", "ROAMLING.INI");
    const auto before = SnapshotOf(win.path());

    const Run version = runToEnd({QStringLiteral("--version")}, false);
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Roamling 0\\.9 Beta 2 \\(\\d+\\.\\d+\\.\\d+\\)\\n$"))
                    .match(version.out)
                    .hasMatch())
        << version.out.toStdString();

    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run help = runToEnd({option}, false);
        ASSERT_TRUE(help.finished) << option.toStdString();
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: roamling"))) << help.out.toStdString();
        // The file this user's agent would use, as found, not as spelled by default.
        EXPECT_TRUE(help.out.contains(QString::fromStdString("Settings file: " + win.file("ROAMLING.INI") + "\n")))
            << help.out.toStdString();
        for (const char* variable : {"ROAMLING_WINDIR", "ROAMLING_BROWSER_FLAGS", "--version"})
            EXPECT_TRUE(help.out.contains(QLatin1String(variable))) << variable;
    }
    EXPECT_EQ(SnapshotOf(win.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(run.path())) << "no lock taken for an informational option";
}

TEST_F(AgentProcessTest, secondStart_raisesTheFirstAndExitsWithoutBrowserOrWrites) {
    writeSettings();
    QProcess* first = startAgent(1);
    const auto before = SnapshotOf(win.path());

    for (int attempt = 0; attempt < 2; ++attempt) {
        const Run second = runToEnd({});
        ASSERT_TRUE(second.finished) << "a second start must not stay";
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_FALSE(second.err.contains(QLatin1String("ROAMLING.INI"))) << second.err.toStdString();
    }
    QTest::qWait(200); // a browser the second start might have launched would have logged by now
    EXPECT_EQ(starts(), 1) << "no second browser";
    EXPECT_EQ(SnapshotOf(win.path()), before) << "a second start writes nothing";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The lock lives beside the settings file and names the running agent's socket, so a start from another terminal
// or desktop session of the same user (another runtime directory, or none) finds the agent too.
TEST_F(AgentProcessTest, secondStartWithAnotherOrNoRuntimeDir_raisesTheFirstWithoutASecondBrowser) {
    writeSettings();
    QProcess* first = startAgent(1);
    TempRuntimeDir otherSession;
    const struct {
        const char* name;
        bool unset;
    } cases[] = {{"otherRuntimeDir", false}, {"noRuntimeDir", true}};
    for (const auto& c : cases) {
        QProcess process;
        QProcessEnvironment env = environment();
        if (c.unset)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(otherSession.path()));
        process.setProcessEnvironment(env);
        process.start(Binary, {});
        ASSERT_TRUE(process.waitForFinished(10000)) << c.name << ": a second start must not stay";
        EXPECT_EQ(process.exitCode(), 0) << c.name << ": " << process.readAllStandardError().constData();
    }
    QTest::qWait(200); // a browser the second start might have launched would have logged by now
    EXPECT_EQ(starts(), 1) << "no second browser";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A running agent that cannot be reached (its socket gone) is still running: the second start says so and fails
// instead of starting a second browser.
TEST_F(AgentProcessTest, runningAgentUnreachable_secondStartSaysSoAndExitsWithOne) {
    writeSettings();
    startAgent(1);
    ASSERT_TRUE(QFile::remove(SingleInstance::socketPath(QString::fromStdString(win.file()))));
    const Run second = runToEnd({});
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(QLatin1String("an agent already runs with"))) << second.err.toStdString();
    EXPECT_EQ(starts(), 1) << "no second browser";
}

TEST_F(AgentProcessTest, killedAgent_nextStartTakesOverAndServesLaterStarts) {
    writeSettings();
    QProcess* crashed = startAgent(1);
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    ASSERT_TRUE(crashed->waitForFinished(5000));

    QProcess* next = startAgent(2);
    EXPECT_EQ(next->state(), QProcess::Running) << "the crashed agent's lock and socket do not keep the next one out";
    const Run later = runToEnd({});
    ASSERT_TRUE(later.finished);
    EXPECT_EQ(later.exitCode, 0) << later.err.toStdString();
    EXPECT_EQ(starts(), 2);
}

// Qt's own options are QApplication's: a session manager restarts the agent with "-session <id>".
TEST_F(AgentProcessTest, qtsOwnOptions_startTheAgent) {
    writeSettings();
    auto* agent = new QProcess;
    agents.push_back(agent);
    agent->setProcessEnvironment(environment());
    agent->start(Binary, {"-session", "1234abcd", "-platform", "offscreen", "-reverse"});
    const bool up = QTest::qWaitFor([&] { return starts() == 1; }, 10000);
    EXPECT_TRUE(up) << agent->readAllStandardError().constData();
    EXPECT_EQ(agent->state(), QProcess::Running);
}

TEST_F(AgentProcessTest, fileWithoutName_fatalPathNamesTheFileAndChangesNothing) {
    win.write("[ZOP]\r\nNetscape=" + browser + "\r\n");
    const auto before = SnapshotOf(win.path());
    auto* agent = new QProcess;
    agents.push_back(agent);
    agent->setProcessEnvironment(environment());
    agent->start(Binary, {});
    // The message is printed before its box shows; the box waits for an OK that the test does not give.
    const QString path = QString::fromStdString(win.file());
    QString err;
    const bool told = QTest::qWaitFor(
        [&] {
            err += QString::fromUtf8(agent->readAllStandardError());
            return err.contains(QLatin1String("Please make sure ROAMLING.INI is in the Windows directory!")) &&
                   err.contains(path);
        },
        10000);
    ASSERT_TRUE(told) << err.toStdString();
    EXPECT_EQ(SnapshotOf(win.path()), before);
    EXPECT_EQ(starts(), 0);
}

// No browser anywhere: the test runs the agent in a mount namespace of its own, with the directories a browser is
// looked for in covered by an empty one and a PATH that holds none. The quit signals then end it during the
// first-run box, before the configuration dialog that would otherwise wait for a path.
TEST_F(AgentProcessTest, quitSignalDuringTheFirstRunBox_endsTheAgent) {
    if (QProcess::execute(QStringLiteral("unshare"), {"-r", "-m", "true"}) != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    const QString empty = home.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QString script = QStringLiteral("for d in /usr/lib/chromium /opt/google/chrome /usr/lib/firefox-esr "
                                          "/usr/lib/firefox; do [ -d $d ] && mount --bind \"$1\" $d; done; "
                                          "PATH=\"$1\" exec \"$2\"");
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        win.write("[ZOP]\r\nMyName=Bob\r\n");
        const auto before = SnapshotOf(win.path());
        QProcess agent;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("roamling.ui.info=true"));
        agent.setProcessEnvironment(env);
        agent.start(QStringLiteral("unshare"), {"-r", "-m", "/bin/sh", "-c", script, "sh", empty, Binary});
        QString err;
        const bool asking = QTest::qWaitFor(
            [&] {
                err += QString::fromUtf8(agent.readAllStandardError());
                return err.contains(QLatin1String("no browser found"));
            },
            10000);
        ASSERT_TRUE(asking) << signalNumber << ": " << err.toStdString();
        ::kill(static_cast<pid_t>(agent.processId()), signalNumber);
        const bool ended = agent.waitForFinished(10000);
        if (!ended)
            agent.kill();
        EXPECT_TRUE(ended) << "signal " << signalNumber << " left the agent waiting";
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(agent.exitCode(), 0) << signalNumber;
        EXPECT_EQ(SnapshotOf(win.path()), before) << signalNumber;
        agent.waitForFinished(5000);
    }
}

struct UsageCase {
    const char* name;
    QStringList args;
    const char* complaint;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class UsageErrorTest : public AgentProcessTest, public testing::WithParamInterface<UsageCase> {};

// Without a display and before any setting is read: status 2, the complaint and the usage on standard error.
TEST_P(UsageErrorTest, printsTheUsageToStandardErrorAndExitsWithTwo) {
    const Run run = runToEnd(GetParam().args, false);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(QLatin1String("roamling: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(GetParam().complaint))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("\nUsage: roamling"))) << run.err.toStdString();
    EXPECT_FALSE(win.exists()) << "no starter file for a wrong command line";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrorTest,
    testing::Values(UsageCase{"shortUnknown", {"-v"}, "Unknown option 'v'"},
                    UsageCase{"longUnknown", {"--verbose"}, "Unknown option 'verbose'"},
                    UsageCase{"knownThenUnknown", {"--version", "-x"}, "Unknown option 'x'"},
                    UsageCase{"strayArgument", {"https://example.org/"}, "unexpected argument"},
                    UsageCase{"autostartWithoutValue", {"--autostart"}, "Missing value after '--autostart'"},
                    UsageCase{"autostartOtherValue", {"--autostart", "yes"}, "--autostart takes on or off"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// No X display beside the Wayland one: one line says why the window will not stay on top, or which package is
// missing to open one at all. (No compositor answers here, so a start with the plugin then fails; with XWayland
// there, DISPLAY is set and the agent runs through it silently.)
TEST_F(AgentProcessTest, waylandWithoutXWayland_saysOnceThatStayingOnTopNeedsIt) {
    const QString notice = QStringLiteral("staying above other windows needs XWayland");
    QProcessEnvironment wayland;
    wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("roamling-test-no-such-compositor"));
    const Run alone = runToEnd({}, false, wayland);
    ASSERT_TRUE(alone.finished);
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    if (platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty()) {
        // Without Qt's Wayland plugin Qt itself would abort: one line names the package, status 1.
        EXPECT_EQ(alone.exitCode, 1) << alone.err.toStdString();
        EXPECT_EQ(alone.err.count(QLatin1Char('\n')), 1) << alone.err.toStdString();
        EXPECT_TRUE(alone.err.contains(QLatin1String("install the package qt6-wayland"))) << alone.err.toStdString();
    } else {
        EXPECT_EQ(alone.err.count(notice), 1) << alone.err.toStdString();
    }

    wayland.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    const Run withX = runToEnd({}, false, wayland);
    ASSERT_TRUE(withX.finished);
    EXPECT_FALSE(withX.err.contains(notice)) << withX.err.toStdString();
    EXPECT_FALSE(win.exists()) << "no window system: nothing was installed";
}

TEST_F(AgentProcessTest, autostart_addsAndRemovesTheUsersEntryWhereXdgSaysAndExits) {
    const QString program = QFileInfo(Binary).canonicalFilePath();
    QProcessEnvironment configHome;
    configHome.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("xdg")));
    struct Place {
        QProcessEnvironment env;
        QString entry;
    };
    for (const Place& place : {Place{{}, home.filePath(QStringLiteral(".config/autostart/roamling.desktop"))},
                               Place{configHome, home.filePath(QStringLiteral("xdg/autostart/roamling.desktop"))}}) {
        const Run on = runToEnd({"--autostart", "on"}, false, place.env);
        ASSERT_TRUE(on.finished);
        EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
        QFile entry(place.entry);
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << place.entry.toStdString();
        const QString text = QString::fromUtf8(entry.readAll());
        EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains("\nExec=" + program + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("\nType=Application\n")));

        for (int i = 0; i < 2; ++i) { // off twice: the second finds nothing to remove and is content
            const Run off = runToEnd({"--autostart", "off"}, false, place.env);
            ASSERT_TRUE(off.finished);
            EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
            EXPECT_FALSE(QFile::exists(place.entry));
        }
    }
    EXPECT_FALSE(win.exists()) << "the agent itself did not start";
    EXPECT_TRUE(std::filesystem::is_empty(run.path()));
}

} // namespace
