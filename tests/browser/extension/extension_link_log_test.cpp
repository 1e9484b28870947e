// What the link tells a bug report under roamling.browser: which browser came and went, and for every state which
// tab is on show and why, since the monitor reads the browser focused most recently, not the one that spoke last.
#include "browser/extension_connection.h"
#include "extension_test_fixture.h"
#include "log_recorder.h"

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:1/a");

// Adds to the shared link fixture only what the log tests need: hosts with chosen pids, because
// the log lines name browsers by pid.
class ExtensionLinkLog : public ExtensionLinkTest {
protected:
    // Returns once the link has counted the new browser, which fixes the order of connections. The
    // state sent last is not waited for, so callers spin on its effect themselves.
    std::unique_ptr<ExtensionPeer> connectAs(qint64 browserPid, bool focused, qint64 tabId) {
        const int before = link->connections();
        auto peer = std::make_unique<ExtensionPeer>();
        EXPECT_TRUE(peer->connectTo(socketPath(), QStringLiteral("chromium"), browserPid));
        EXPECT_TRUE(spinUntil([&] { return link->connections() == before + 1; }));
        peer->sendState(focused, ExtensionPeer::tab(tabId, kPage));
        return peer;
    }
};

TEST_F(ExtensionLinkLog, namesTheBrowserOnShowAndWhy_comingAndGoing) {
    const LogRecorder log;
    auto a = connectAs(501, true, 11);
    // Each state must reach the log before the next is sent: the two peers use separate sockets,
    // and the checks below read the states by position.
    ASSERT_TRUE(spinUntil([&] { return log.texts("roamling.browser").join('\n').contains("tab 11"); }));
    auto b = connectAs(502, false, 21);
    ASSERT_TRUE(spinUntil([&] { return log.texts("roamling.browser").join('\n').contains("tab 21"); }));
    b->sendState(true, ExtensionPeer::tab(22, kPage), QStringLiteral("focus"));
    ASSERT_TRUE(spinUntil([&] { return log.texts("roamling.browser").join('\n').contains("tab 22"); }));
    b.reset();
    ASSERT_TRUE(spinUntil([&] { return log.texts("roamling.browser").join('\n').contains("lost"); }));

    QStringList states, links;
    // State lines are told apart by " says "; whatever else the link logs, such as connecting and
    // losing a browser, goes to links.
    for (const QString& text : log.texts("roamling.browser"))
        (text.contains(" says ") ? states : links) << text;
    ASSERT_EQ(states.size(), 3) << states.join('\n').toStdString();
    EXPECT_TRUE(states[0].contains("chromium (browser pid 501) says activated, focused, tab 11 " + kPage +
                                   "; on show: this browser's tab"))
        << states[0].toStdString();
    // Browser 502 connected last but without the focus, so the line must give its own tab 21 and
    // still name 501 as the one on show.
    EXPECT_TRUE(states[1].contains("(browser pid 502) says activated, not focused, tab 21") &&
                states[1].endsWith("on show: the tab of browser pid 501, focused more recently"))
        << states[1].toStdString();
    EXPECT_TRUE(states[2].contains("(browser pid 502) says focus, focused, tab 22") &&
                states[2].endsWith("on show: this browser's tab"))
        << states[2].toStdString();
    // QStringList::count compares whole entries, so this wants that exact line once and not merely
    // a line containing it.
    EXPECT_EQ(links.count(QStringLiteral("extension link: a browser connected; 2 connected")), 1)
        << links.join('\n').toStdString();
    EXPECT_TRUE(links.join('\n').contains("chromium lost, browser pid 502")) << links.join('\n').toStdString();
}

TEST_F(ExtensionLinkLog, silentUnlessTheRulesTurnItOn) {
    const LogRecorder log(false);
    auto a = connectAs(501, true, 11);
    // With nothing logged there is no text to wait for, so progress is read from the link itself.
    ASSERT_TRUE(spinUntil([&] { return link->shown() && link->shown()->hasState(); }));
    a.reset();
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 0; }));
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
