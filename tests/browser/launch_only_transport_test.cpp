/*
 * Checks a transport whose one means is starting a program with a URL as its argument, using a
 * recording launcher in place of real processes. The launcher is set right after start() and
 * before the event loop turns, so that the deferred first launch meets the recorder too. URLs are
 * handed over within the call, while page answers and the browser's own start come from the event
 * loop, which the tests turn by hand.
 */
#include "browser/launch_only_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

TEST(LaunchOnlyTransport, handsEachUrlToANewLaunchAndReportsNoPage) {
    auto transport = LaunchOnlyTransport::start("/bin/true", {"--flag"});
    ASSERT_TRUE(transport);
    std::vector<QStringList> launches;
    transport->setLauncher([&](const QString& program, const QStringList& args) {
        launches.push_back(QStringList{program} + args);
        return true;
    });
    transport->openUrl("http://a.example/?q=a,b");
    transport->openUrl("mailto:x@y.example");
    transport->openUrl("--remote-debugging-port=9222"); // not a URL, but an option for the browser
    transport->openUrl("");
    // Four calls leave two launches, as the option and the empty string are dropped. The assertion
    // ends the test here on a wrong count, because the next lines index both entries.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0], QStringList({"/bin/true", "--flag", "http://a.example/?q=a,b"}));
    EXPECT_EQ(launches[1].last(), "mailto:x@y.example");

    int calls = 0;
    // Filled at first, so the check for no page passes only if the callback really stored an empty
    // answer.
    std::optional<PageInfo> answer = PageInfo{};
    transport->requestCurrentPage([&](std::optional<PageInfo> page) {
        ++calls;
        answer = page;
    });
    EXPECT_EQ(calls, 0) << "answered from the event loop";
    QElapsedTimer clock;
    clock.start();
    while (calls == 0 && clock.elapsed() < 1000)
        QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(transport->isAlive());
}

TEST(LaunchOnlyTransport, openInBackgroundLaunchesOncePerPage_inOrder) {
    auto transport = LaunchOnlyTransport::start("/bin/true", {});
    ASSERT_TRUE(transport);
    QStringList urls;
    transport->setLauncher([&](const QString&, const QStringList& args) {
        urls << args.last();
        return true;
    });
    // Of five entries only the two http pages are launched: unlike openUrl, this path drops mailto
    // as well.
    transport->openInBackground(
        {"http://a.example/1", "javascript:alert(1)", "mailto:x@y.example", "-flag", "http://a.example/2"});
    EXPECT_EQ(urls, QStringList({"http://a.example/1", "http://a.example/2"}));
}

// The agent shows its window before the event loop runs: the browser's fork and exec come after it.
TEST(LaunchOnlyTransport, startsTheBrowserOnce_fromTheEventLoop) {
    auto transport = LaunchOnlyTransport::start("/bin/true", {"--flag"});
    ASSERT_TRUE(transport);
    std::vector<QStringList> launches;
    transport->setLauncher([&](const QString& program, const QStringList& args) {
        launches.push_back(QStringList{program} + args);
        return true;
    });
    EXPECT_TRUE(launches.empty());
    QElapsedTimer clock;
    clock.start();
    while (launches.empty() && clock.elapsed() < 1000)
        QCoreApplication::processEvents();
    // One more turn after the first launch gives a wrongly queued second one the chance to show
    // up.
    QCoreApplication::processEvents();
    EXPECT_EQ(launches, std::vector<QStringList>({{"/bin/true", "--flag"}}));
}

TEST(LaunchOnlyTransport, programThatCannotRunGivesNoTransport) {
    EXPECT_EQ(LaunchOnlyTransport::start("/nonexistent/browser", {}), nullptr);
    // This file exists, unlike the path above, so being present is not enough: start() must also
    // find it executable.
    QTemporaryFile plain; // 0600: no one may run it
    ASSERT_TRUE(plain.open());
    EXPECT_EQ(LaunchOnlyTransport::start(plain.fileName(), {}), nullptr);
}

} // namespace
