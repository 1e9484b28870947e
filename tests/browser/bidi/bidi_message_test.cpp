/*
 * Checks the stateless functions that turn text from Firefox into values the transport can use,
 * and build the commands sent back. A table of frames covers the classification into success,
 * error, event or invalid. The other tests take parsed replies further: the session limit, the
 * list of tabs and the values of evaluated scripts. The server file and the URL tests stand apart,
 * deciding which port is accepted and which links count as absolute or as the browser's own.
 * Refused input shows up as an empty result, false or the Invalid kind.
 */
#include "browser/bidi_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <string>

namespace {
using Kind = BidiMessage::Kind;

// Malformed JSON gives an empty object here, not an error, so a typing mistake in a test's literal
// looks like a reply without members.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// One frame and what parsing must give for it. An id of -1 stands for a frame that answers no
// command, and an empty error for a frame without a usable error code.
struct MessageCase {
    const char* text;
    Kind kind;
    qint64 id;
    const char* error;
};

// Test names show the frame's start; the whole frame is in the failure message.
void PrintTo(const MessageCase& c, std::ostream* os) {
    const std::string text = c.text;
    *os << (text.empty() ? std::string("(empty)") : text.substr(0, 48));
}

class ParseBidiMessageTest : public ::testing::TestWithParam<MessageCase> {};

// Checks id and error for invalid frames too: a frame with a readable id but no result, such as id
// 4 below, must come back as -1 so that it can't be matched to a waiting command.
TEST_P(ParseBidiMessageTest, classifiesFrame) {
    const MessageCase& c = GetParam();
    const BidiMessage msg = ParseBidiMessage(c.text);
    EXPECT_EQ(msg.kind, c.kind) << c.text;
    EXPECT_EQ(msg.id, c.id) << c.text;
    EXPECT_EQ(msg.error, QString::fromUtf8(c.error)) << c.text;
}

// The ids mark the limits: 0 is accepted, while -2, 4.5, null and the string "4" are not. A
// success needs an object as its result, an error needs its code, and an event needs its method.
// The last frames cover a missing type, an array at the top, a missing closing brace and empty
// text.
INSTANTIATE_TEST_SUITE_P(
    Frames, ParseBidiMessageTest,
    ::testing::Values(
        MessageCase{R"({"type":"success","id":3,"result":{"contexts":[]}})", Kind::Success, 3, ""},
        MessageCase{R"({"type":"success","id":0,"result":{}})", Kind::Success, 0, ""},
        MessageCase{R"({"type":"error","id":1,"error":"session not created","message":"Maximum number of active )"
                    R"(sessions","stacktrace":"…"})",
                    Kind::Error, 1, "session not created"},
        // Firefox answers an unparsable command with id null; it cannot answer any command of ours.
        MessageCase{R"({"type":"error","id":null,"error":"invalid argument","message":"x"})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"event","method":"browsingContext.load","params":{"context":"c"}})", Kind::Event, -1,
                    ""},
        MessageCase{R"({"type":"event","params":{}})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":4})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":4,"result":"done"})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":"4","result":{}})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":4.5,"result":{}})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":-2,"result":{}})", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"error","id":5,"message":"no code"})", Kind::Invalid, -1, ""},
        MessageCase{R"({"id":6,"result":{}})", Kind::Invalid, -1, ""}, MessageCase{R"([1,2])", Kind::Invalid, -1, ""},
        MessageCase{R"({"type":"success","id":7,"result":{})", Kind::Invalid, -1, ""},
        MessageCase{"", Kind::Invalid, -1, ""}));

// Parses the command again instead of comparing text, so the order of the keys in the frame
// doesn't matter.
TEST(BidiMessage, commandFrame_roundTripsIdMethodAndParams) {
    const QJsonObject cmd = QJsonDocument::fromJson(BidiCommand(12, "script.evaluate", {{"expression", "1"}})).object();
    EXPECT_EQ(cmd.value("id").toInteger(), 12);
    EXPECT_EQ(cmd.value("method").toString(), "script.evaluate");
    EXPECT_EQ(cmd.value("params").toObject().value("expression").toString(), "1");
    // Firefox rejects a command without params.
    EXPECT_TRUE(QJsonDocument::fromJson(BidiCommand(1, "session.end")).object().value("params").isObject());
}

// Both errors carry the code "session not created", so the code alone can't tell them apart; the
// message has to name the maximum number of active sessions. A success is never a taken session.
TEST(BidiMessage, sessionTaken_onlyForTheSessionLimit) {
    EXPECT_TRUE(IsSessionTaken(ParseBidiMessage(
        R"({"type":"error","id":1,"error":"session not created","message":"Maximum number of active sessions"})")));
    EXPECT_FALSE(IsSessionTaken(ParseBidiMessage(
        R"({"type":"error","id":1,"error":"session not created","message":"Unsupported capability"})")));
    EXPECT_FALSE(IsSessionTaken(ParseBidiMessage(R"({"type":"success","id":1,"result":{}})")));
}

// The port must be a JSON number that fits a TCP port, so 0, 70000 and the string "1" are refused,
// as is a host on another machine. The last text breaks off in the middle of a key, as a file does
// when it is read while still being written.
TEST(BidiMessage, serverFile_takesOnlyLoopbackPorts) {
    EXPECT_EQ(ParseBidiServerFile("{\n  \"ws_host\": \"127.0.0.1\",\n  \"ws_port\": 46381\n}"), 46381);
    EXPECT_EQ(ParseBidiServerFile(R"({"ws_host":"localhost","ws_port":9222})"), 9222);
    for (const char* bad : {R"({"ws_host":"10.0.0.5","ws_port":46381})", R"({"ws_host":"127.0.0.1","ws_port":0})",
                            R"({"ws_host":"127.0.0.1","ws_port":70000})", R"({"ws_host":"127.0.0.1","ws_port":"1"})",
                            R"({"ws_host":"127.0.0.1"})", "", "{\"ws_host\":\"127.0.0.1\",\"ws_po"})
        EXPECT_FALSE(ParseBidiServerFile(bad).has_value()) << bad;
}

// Four contexts go in and two come out: f has a parent and is a frame, and the third has an empty
// id, which no command could address. Tabs a and b keep their order.
TEST(BidiMessage, topLevelContexts_keepsTabsInOrderAndSkipsFrames) {
    const auto tabs = TopLevelContexts(obj(R"({"contexts":[
        {"context":"a","url":"http://h/1","parent":null,"children":null},
        {"context":"f","url":"http://h/frame","parent":"a"},
        {"context":"","url":"http://h/x","parent":null},
        {"context":"b","url":"about:blank","parent":null}]})"));
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].id, "a");
    EXPECT_EQ(tabs[0].url, "http://h/1");
    EXPECT_EQ(tabs[1].id, "b");
    // A reply of the wrong shape counts as having no tabs.
    EXPECT_TRUE(TopLevelContexts(obj(R"({"contexts":"none"})")).empty());
    EXPECT_TRUE(TopLevelContexts({}).empty());
}

// The outer "type" says whether the script ran and the inner one what it returned; both must fit
// before a value is given out.
TEST(BidiMessage, evaluatedValue_plainValuesOnly) {
    EXPECT_EQ(EvaluatedValue(obj(R"({"type":"success","result":{"type":"string","value":"Test Page 3"}})")),
              QJsonValue("Test Page 3"));
    // A null element stays in the array as JSON null, so three elements go in and three come out.
    // A caller that reads by position, such as URL first and title second, depends on that.
    const auto arr = EvaluatedValue(obj(R"({"type":"success","result":{"type":"array","value":[
        {"type":"string","value":"http://h/"},{"type":"string","value":""},{"type":"null"}]}})"));
    ASSERT_TRUE(arr.has_value());
    EXPECT_EQ(arr->toArray(), (QJsonArray{"http://h/", "", QJsonValue::Null}));
    // A thrown script, an object value, a type/value mismatch and a missing result give nothing.
    for (const char* bad :
         {R"({"type":"exception","exceptionDetails":{"text":"boom"}})",
          R"({"type":"success","result":{"type":"object","value":[]}})",
          R"({"type":"success","result":{"type":"string","value":3}})",
          R"({"type":"success","result":{"type":"array","value":[{"type":"node"}]}})", R"({"type":"success"})"})
        EXPECT_FALSE(EvaluatedValue(obj(bad)).has_value()) << bad;
}

// A colon isn't enough. "C:\page.htm" would pass as a scheme of one letter, ":http" has no scheme
// before the colon, "1http" starts with a digit, and a leading space spoils an otherwise good URL.
TEST(BidiMessage, absoluteUrls_needAScheme) {
    for (const char* ok : {"http://127.0.0.1:8765/page1", "https://a.example/?q=a,b", "mailto:someone@example.org",
                           "about:blank", "file:///tmp/x.html", "data:text/html,hi", "news:comp.lang"})
        EXPECT_TRUE(IsAbsoluteUrl(ok)) << ok;
    for (const char* rel : {"", "not a url", "example.org", "/page2", "page2.html", "//host/path", "C:\\page.htm",
                            ":http", "1http://x", " http://x"})
        EXPECT_FALSE(IsAbsoluteUrl(rel)) << rel;
}

// Scheme names compare without regard to case, hence "HTTPS". The second list holds absolute URLs
// as well, so passing IsAbsoluteUrl doesn't mean that the browser should load the link.
TEST(BidiMessage, browserSchemes_stayInTheBrowser) {
    for (const char* in : {"http://x/", "HTTPS://x/", "file:///x", "about:blank", "data:,x", "javascript:void(0)",
                           "chrome://browser/content"})
        EXPECT_TRUE(IsBrowserScheme(in)) << in;
    for (const char* out : {"mailto:a@b.example", "news:comp.lang", "tel:123", "irc://h/c"})
        EXPECT_FALSE(IsBrowserScheme(out)) << out;
}
} // namespace
