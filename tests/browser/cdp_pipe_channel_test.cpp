#include "browser/cdp_pipe_channel.h"
#include "browser/chromium_link.h"
#include "event_loop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but is
// not yet reaped still counts as present, so callers poll this instead of asking once.
bool processGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0;
}

// The pipe under the link, with a stand-in browser process.
class CdpPipeChannelTest : public testing::Test {
protected:
    std::unique_ptr<ChromiumLink> start(const char* mode) {
        auto channel = CdpPipeChannel::start(FAKE_PIPE_BROWSER, {mode, marker()});
        if (!channel)
            return nullptr;
        // The link takes ownership in the next step, so this pointer is valid only while the
        // transport lives; the tests read the pid before reset().
        pipe = channel.get();
        auto transport = std::make_unique<ChromiumLink>(std::move(channel));
        transport->setTimeouts({500, 300, 100});
        return transport;
    }
    QString marker() const { return dir.filePath("marker"); }
    QByteArray markerText() const {
        QFile file(marker());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<PageInfo> currentPage(ChromiumLink& transport, int* calls) {
        std::optional<PageInfo> answer;
        transport.requestCurrentPage([&](std::optional<PageInfo> page) {
            ++*calls;
            answer = page;
        });
        // The count is not cleared here: a caller that passes one above zero ends this wait at
        // once and gets an empty answer.
        spinUntil([&] { return *calls > 0; }, 3000);
        return answer;
    }

    QTemporaryDir dir;
    const CdpChannel* pipe = nullptr;
};

TEST_F(CdpPipeChannelTest, talksOverFdsThreeAndFourAndClosesTheBrowserWhenDestroyed) {
    auto transport = start("answer");
    ASSERT_TRUE(transport);
    int calls = 0;
    const auto page = currentPage(*transport, &calls);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://fake.example/,x");
    EXPECT_EQ(page->title, "Fake");
    const qint64 pid = pipe->processId();
    ASSERT_GT(pid, 0);
    // The stand-in dies of a broken pipe while it still answers (the page's icon read follows a tick).
    spinUntil([&] { return transport->protocolForBenchmarks().pendingCount() == 0; }, 1000);
    transport.reset();
    EXPECT_TRUE(markerText().contains("close"));
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }, 2000));
}

TEST_F(CdpPipeChannelTest, browserThatExitsIsDeadAndAnswersNothing) {
    auto transport = start("quit");
    ASSERT_TRUE(transport);
    int calls = 0;
    EXPECT_FALSE(currentPage(*transport, &calls));
    EXPECT_TRUE(spinUntil([&] { return !transport->isAlive(); }, 3000));
    calls = 0;
    EXPECT_FALSE(currentPage(*transport, &calls));
    EXPECT_EQ(calls, 1);
    transport->openUrl("http://a.example/"); // nothing to write to: no crash, no SIGPIPE
}

TEST_F(CdpPipeChannelTest, hungBrowserTimesOutAndIsKilledAtTheEnd) {
    auto transport = start("hang");
    ASSERT_TRUE(transport);
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    EXPECT_FALSE(currentPage(*transport, &calls));
    EXPECT_EQ(calls, 1);
    // Below the 3000 ms that currentPage() would wait, so the answer came from the link's own
    // time-out and not from the helper giving up.
    EXPECT_LT(clock.elapsed(), 2000);
    // A time-out does not make the link dead, as the process still runs.
    EXPECT_TRUE(transport->isAlive());
    const qint64 pid = pipe->processId();
    transport.reset();
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }, 2000));
}

TEST_F(CdpPipeChannelTest, missingProgramGivesADeadTransport) {
    auto channel = CdpPipeChannel::start(dir.filePath("no-such-browser"), {});
    ASSERT_TRUE(channel);
    auto transport = std::make_unique<ChromiumLink>(std::move(channel));
    EXPECT_TRUE(spinUntil([&] { return !transport->isAlive(); }, 3000));
}

} // namespace
