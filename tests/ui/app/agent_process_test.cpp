// The real roamling binary: --version and --help without a display, and a second start against a running agent.
#include "runtime_dir.h"
#include "temp_windir.h"
#include "ui/platform/single_instance.h"

#include <QDir>
#include <QFile>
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

// Every file under dir with its bytes: what a start must leave as it found it.
QMap<QString, QByteArray> snapshot(const std::string& dir) {
    QMap<QString, QByteArray> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        QFile file(QString::fromStdString(entry.path().string()));
        if (entry.is_regular_file() && file.open(QIODevice::ReadOnly))
            files.insert(file.fileName(), file.readAll());
    }
    return files;
}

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
    Run runToEnd(const QStringList& args, bool display = true) const {
        QProcess process;
        process.setProcessEnvironment(environment(display));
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
    const auto before = snapshot(win.path());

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
    EXPECT_EQ(snapshot(win.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(run.path())) << "no lock taken for an informational option";
}

TEST_F(AgentProcessTest, secondStart_raisesTheFirstAndExitsWithoutBrowserOrWrites) {
    writeSettings();
    QProcess* first = startAgent(1);
    const auto before = snapshot(win.path());

    for (int attempt = 0; attempt < 2; ++attempt) {
        const Run second = runToEnd({});
        ASSERT_TRUE(second.finished) << "a second start must not stay";
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_FALSE(second.err.contains(QLatin1String("ROAMLING.INI"))) << second.err.toStdString();
    }
    QTest::qWait(200); // a browser the second start might have launched would have logged by now
    EXPECT_EQ(starts(), 1) << "no second browser";
    EXPECT_EQ(snapshot(win.path()), before) << "a second start writes nothing";
    EXPECT_EQ(first->state(), QProcess::Running);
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

TEST_F(AgentProcessTest, noSettingsFile_fatalPathCreatesNothingInTheSettingsDirectory) {
    auto* agent = new QProcess;
    agents.push_back(agent);
    agent->setProcessEnvironment(environment());
    agent->start(Binary, {});
    // The message is printed before its box shows; the box waits for an OK that the test does not give.
    QString err;
    const bool told = QTest::qWaitFor(
        [&] {
            err += QString::fromUtf8(agent->readAllStandardError());
            return err.contains(QLatin1String("Please make sure ROAMLING.INI is in the Windows directory!"));
        },
        10000);
    ASSERT_TRUE(told) << err.toStdString();
    EXPECT_FALSE(win.exists());
    EXPECT_EQ(snapshot(win.path()).keys(), QStringList{QString::fromStdString(browser)});
    EXPECT_EQ(starts(), 0);
}

} // namespace
