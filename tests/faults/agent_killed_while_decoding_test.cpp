// An agent killed (SIGKILL) while a page icon is being decoded, so no destructor of its runs: the kernel ends the
// decoder with it, whatever the decoder is doing.
#include "process_table.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

bool spinUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        usleep(10000);
    return done();
}

TEST(AgentKilledWhileDecoding, theDecoderEndsWithIt) {
    QTemporaryDir dir;
    QProcess agent;
    agent.start(QStringLiteral(ICON_DECODING_CHILD), {dir.path()});
    ASSERT_TRUE(agent.waitForReadyRead(60000)) << agent.readAllStandardError().toStdString();
    ASSERT_EQ(agent.readLine().trimmed(), "decoding");
    pid_t decoder = 0;
    ASSERT_TRUE(spinUntil([&] {
        const QList<ProcessStat> children = ChildProcesses(pid_t(agent.processId()));
        decoder = children.isEmpty() ? 0 : children.front().pid;
        return decoder > 0 && children.front().name == "sleep";
    }));
    ::kill(pid_t(agent.processId()), SIGKILL);
    ASSERT_TRUE(agent.waitForFinished(60000));
    // Reparented and killed; a zombie only waits for whoever adopted it.
    EXPECT_TRUE(spinUntil([&] { return RunningInGroup(decoder).isEmpty(); })) << "decoder " << decoder << " runs on";
}

} // namespace
