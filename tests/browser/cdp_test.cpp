/*
 * Exercises two layers below the browser link without a browser: NulFramer cuts a byte stream into
 * messages at NUL bytes, and CdpConnection numbers commands and pairs replies with them. The
 * fixture's writer stores what goes out in sent, and record() collects what comes back in replies.
 * A test sends, takes the generated id from sent, feeds receive() by hand and compares. A command
 * that cannot be written reports its failure on a later turn of the event loop, so such tests have
 * to spin.
 */
#include "browser/cdp_connection.h"
#include "event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

// Keeps NUL bytes inside the literal, where a QByteArray made from a plain char pointer would stop
// at the first one. N - 1 leaves out only the terminator of the literal itself.
template <size_t N> QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

// Text that is not a JSON object gives an empty object, so a broken message shows up as missing
// keys in the checks.
QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(NulFramer, splitsMessagesAcrossAndWithinChunks) {
    NulFramer framer;
    EXPECT_TRUE(framer.push("{\"id\":1").isEmpty());
    // This chunk ends message 1, holds message 2 whole and begins message 3. The two NULs in a row
    // enclose an empty message, which is not handed out.
    EXPECT_EQ(framer.push(bytes("}\0{\"id\":2}\0\0{\"i")), QList<QByteArray>({"{\"id\":1}", "{\"id\":2}"}));
    EXPECT_EQ(framer.push(bytes("d\":3}\0")), QList<QByteArray>({"{\"id\":3}"}));
    EXPECT_EQ(framer.buffered(), 0);
}

TEST(NulFramer, dropsAnOversizedMessageAndRecovers) {
    NulFramer framer;
    const QByteArray chunk(1024 * 1024, 'x');
    // The last push starts at or below the limit, so the total ends above MaxMessage without a NUL
    // having been seen.
    for (qsizetype sent = 0; sent <= NulFramer::MaxMessage; sent += chunk.size())
        EXPECT_TRUE(framer.push(chunk).isEmpty());
    EXPECT_LT(framer.buffered(), NulFramer::MaxMessage);
    // The bytes up to the first NUL still belong to the dropped message and go with it; only the
    // {} behind them comes out.
    EXPECT_EQ(framer.push(bytes("tail\0{}\0")), QList<QByteArray>({"{}"}));
}

class CdpConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        connection.setWriter([this](const QByteArray& message) {
            // Recorded before writable is looked at, so sent counts attempts to write, including
            // those that fail.
            sent.push_back(parse(message));
            return writable;
        });
    }
    CdpConnection::ReplyCallback record() {
        return [this](const CdpReply& reply) { replies.push_back(reply); };
    }

    CdpConnection connection;
    std::vector<QJsonObject> sent;
    std::vector<CdpReply> replies;
    bool writable = true;
};

TEST_F(CdpConnectionTest, numbersCommandsAndMatchesRepliesById) {
    connection.send("Target.getTargets", {}, {}, 1000, record());
    connection.send("Page.navigate", {{"url", "http://a.example/"}}, "S1", 1000, record());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("method").toString(), "Target.getTargets");
    EXPECT_FALSE(sent[0].contains("sessionId"));
    EXPECT_EQ(sent[1].value("sessionId").toString(), "S1");
    EXPECT_EQ(sent[1].value("params").toObject().value("url").toString(), "http://a.example/");
    // The ids are read back from the messages, as only their being different matters, not where
    // the numbering starts.
    const int first = sent[0].value("id").toInt();
    const int second = sent[1].value("id").toInt();
    EXPECT_NE(first, second);
    EXPECT_TRUE(replies.empty()) << "nothing answers inside send()";

    // The second command is answered first, so a match by order of sending would fail: replies[0]
    // must be the error of Page.navigate.
    connection.receive(
        QJsonDocument(QJsonObject{{"id", second}, {"error", QJsonObject{{"code", -32000}, {"message", "bad url"}}}})
            .toJson());
    connection.receive(QJsonDocument(QJsonObject{{"id", first}, {"result", QJsonObject{{"x", 1}}}}).toJson());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::Error);
    EXPECT_EQ(replies[0].errorCode, -32000);
    EXPECT_TRUE(replies[0].refused());
    EXPECT_TRUE(replies[1].ok());
    EXPECT_EQ(replies[1].result.value("x").toInt(), 1);
    EXPECT_EQ(connection.pendingCount(), 0);
}

TEST_F(CdpConnectionTest, dropsMalformedMessagesAndTimesOut) {
    QSignalSpy events(&connection, &CdpConnection::eventReceived);
    connection.send("Runtime.evaluate", {}, "S", 50, record());
    // The lines below that carry this id name a command that is really pending, so they must be
    // refused for their shape and not for an unknown number.
    const QString id = QString::number(sent[0].value("id").toInt());
    const std::vector<QByteArray> garbage = {
        "",
        "not json",
        "{\"id\":" + id.toUtf8() + ",\"result\":{",       // truncated
        "[1,2,3]",                                        // not an object
        "{\"id\":\"" + id.toUtf8() + "\",\"result\":{}}", // id as text
        "{\"id\":" + id.toUtf8() + ".5,\"result\":{}}",   // id not whole
        "{\"id\":" + id.toUtf8() + "}",                   // neither result nor error
        "{\"id\":" + id.toUtf8() + ",\"result\":[]}",     // result not an object
        "{\"id\":99999,\"result\":{}}",                   // nobody asked
        "{\"method\":42}",                                // event without a name
        bytes("{\"id\":\0"),
    };
    for (const QByteArray& message : garbage)
        connection.receive(message);
    // The command must still be pending here. Had one of the malformed lines passed for a reply,
    // nothing would be left to time out.
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(events.count(), 0);
    spinUntil([this] { return !replies.empty(); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::TimedOut);
    // refused() tells an error sent by the browser from a command that got no reply at all.
    EXPECT_FALSE(replies[0].refused());
    // A reply after its time-out is ignored.
    connection.receive("{\"id\":" + id.toUtf8() + ",\"result\":{}}");
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(CdpConnectionTest, eventsArriveBetweenReplies) {
    QSignalSpy events(&connection, &CdpConnection::eventReceived);
    connection.send("Target.attachToTarget", {}, {}, 1000, record());
    const int id = sent[0].value("id").toInt();
    connection.receive(R"({"method":"Target.attachedToTarget","params":{"sessionId":"S9"}})");
    connection.receive(R"({"method":"Page.frameNavigated","params":{},"sessionId":"S9"})");
    connection.receive(QJsonDocument(QJsonObject{{"id", id}, {"result", QJsonObject{{"sessionId", "S9"}}}}).toJson());
    ASSERT_EQ(events.count(), 2);
    EXPECT_EQ(events[0][0].toString(), "Target.attachedToTarget");
    // The third argument of the signal is the session id from the top level of the message. The
    // first event carries S9 only inside its params, where it names the new session.
    EXPECT_EQ(events[1][2].toString(), "S9");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result.value("sessionId").toString(), "S9");
}

TEST_F(CdpConnectionTest, closeFailsPendingAndLaterCommands) {
    connection.send("A", {}, {}, 5000, record());
    connection.send("B", {}, {}, 5000, record());
    connection.close();
    // No loop turn lies between close() and this check, so the pending callbacks have run inside
    // close().
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::Closed);
    // A command sent after close() does not reach the writer, and its callback does not run inside
    // send() but on a later turn of the loop.
    connection.send("C", {}, {}, 5000, record());
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(replies.size(), 2u);
    spinUntil([this] { return replies.size() == 3; });
    EXPECT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].status, CdpReply::Status::Closed);
}

TEST_F(CdpConnectionTest, failedWriteFailsThatCommand) {
    writable = false;
    connection.send("A", {}, {}, 5000, record());
    EXPECT_TRUE(replies.empty());
    spinUntil([this] { return !replies.empty(); });
    ASSERT_EQ(replies.size(), 1u);
    // Closed rather than TimedOut: the failed write ends the command itself, without waiting for
    // the 5000 ms limit.
    EXPECT_EQ(replies[0].status, CdpReply::Status::Closed);
}

} // namespace
