// The relay's rules in memory: what waits for the agent and in which order, what is dropped and said.
#include "host/host_caller.h"
#include "host/json_field.h"
#include "host/link_frame.h"
#include "host/relay_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// EncodeFrame's result is used unchecked, so the body must be shorter than MaxFrameBytes.
std::string frame(const std::string& body) {
    return *EncodeFrame(body);
}

// A length with no body behind it, in this machine's byte order, for announcing sizes that frame()
// can't build.
std::string lengthOnly(std::uint32_t length) {
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

// Takes a stream apart into its messages. Bytes left over at the end mean that the relay stopped
// inside a frame, and the check here reports that in whichever test called it.
std::vector<std::string> bodies(std::string_view stream) {
    FrameReader reader;
    reader.feed(stream);
    std::vector<std::string> out;
    while (std::optional<std::string> body = reader.next())
        out.push_back(*body);
    EXPECT_EQ(reader.pending(), 0u) << "a cut frame";
    return out;
}

// The number tells one state from another, and the padding makes a message as large as a size
// limit needs.
std::string state(int n, std::size_t padding = 0) {
    return R"({"type":"state","reason":"updated","n":)" + std::to_string(n) + R"(,"pad":")" +
           std::string(padding, 'x') + "\"}";
}

// A message that is neither hello, state nor reply, so the queue has no reason to keep it over
// others.
std::string event(int n) {
    return R"({"type":"other","n":)" + std::to_string(n) + "}";
}

constexpr const char* Hello = R"({"type":"hello","browser":"chromium","version":"1"})";
// The host's own greeting, passed in at agentConnected. It differs from the browser's hello above,
// which arrives through fromBrowser and is kept for later agents.
constexpr const char* HostHelloBody = R"({"type":"host","pid":1,"browserPid":2,"caller":"c"})";

// Holds a relay whose log lines and clock the test controls. The order of members matters: the
// complaints write to `lines` and read `now`, and the relay is built on the complaints.
struct Fixture : ::testing::Test {
    std::vector<std::string> lines;
    // Time in milliseconds, moved only by hand, so repeats of a complaint stay held back until a
    // test adds 1000. A first complaint is printed even at 0.
    std::int64_t now = 0;
    Complaints complaints{[this](std::string_view line) { lines.emplace_back(line); }, [this] { return now; }};
    RelayCore core{complaints};

    // Everything the agent would read now, written in pieces of `chunk` bytes.
    std::vector<std::string> agentReads(std::size_t chunk = 1 << 20) {
        std::string stream;
        while (!core.agentBytes().empty()) {
            // The view points at the relay's own bytes, so it is copied into `stream` before
            // wroteToAgent tells the relay that they are gone. The call passes the size actually
            // taken, as after a short write.
            const std::string_view bytes = core.agentBytes().substr(0, chunk);
            stream += bytes;
            core.wroteToAgent(bytes.size());
        }
        return bodies(stream);
    }
    std::vector<std::string> browserReads() {
        // Copied first for the same reason: the bytes must be saved before the relay is told that
        // they were written.
        std::string stream(core.browserBytes());
        core.wroteToBrowser(stream.size());
        return bodies(stream);
    }
    std::size_t linesWith(const std::string& text) const {
        std::size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

using RelayCoreTest = Fixture;

TEST_F(RelayCoreTest, queuedWhileNoAgent_replayedAfterTheHostHelloOldestFirst) {
    core.fromBrowser(frame(Hello) + frame(state(1)) + frame(event(2)));
    EXPECT_TRUE(core.agentBytes().empty()); // nobody to send to
    core.agentConnected(HostHelloBody);
    // Pieces of 3 bytes are shorter than the 4 length bytes, so even a length goes out in two
    // writes and the relay has to carry on at the right byte.
    EXPECT_EQ(agentReads(3), (std::vector<std::string>{HostHelloBody, Hello, state(1), event(2)}));
    core.fromBrowser(frame(state(3)));
    EXPECT_EQ(agentReads(), (std::vector<std::string>{state(3)}));
}

TEST_F(RelayCoreTest, framesSplitAcrossReads_comeThroughWhole) {
    core.agentConnected(HostHelloBody);
    // Takes the host's greeting out of the way, so that later reads show just what the test sends.
    agentReads();
    const std::string stream = frame(Hello) + frame(state(1)) + frame(event(2));
    for (const char byte : stream)
        core.fromBrowser(std::string_view(&byte, 1));
    EXPECT_EQ(agentReads(), (std::vector<std::string>{Hello, state(1), event(2)}));

    const std::string commands = frame(R"({"id":1,"cmd":"ping"})") + frame(R"({"id":2,"cmd":"state"})");
    // Five bytes are the length and one byte of the body. Nothing may reach the browser until the
    // frame is whole.
    core.fromAgent(commands.substr(0, 5));
    EXPECT_TRUE(core.browserBytes().empty());
    core.fromAgent(commands.substr(5));
    EXPECT_EQ(browserReads(), (std::vector<std::string>{R"({"id":1,"cmd":"ping"})", R"({"id":2,"cmd":"state"})"}));
}

TEST_F(RelayCoreTest, queueBounds_dropTheOldestButKeepTheNewestHelloAndState) {
    // 300 small messages pass the count bound; 8 states of 900 KiB pass the byte bound.
    for (const bool manyEvents : {true, false}) {
        SCOPED_TRACE(manyEvents ? "count bound" : "byte bound");
        lines.clear();
        now += 1000; // a second since the first pass's complaint
        // Each pass needs an empty queue, so it gets its own relay. The complaints are shared,
        // which is why the lines are cleared and the clock moved on above.
        RelayCore fresh(complaints);
        fresh.fromBrowser(frame(Hello));
        fresh.fromBrowser(frame(state(0)));
        if (manyEvents) {
            for (int i = 1; i <= 300; ++i)
                fresh.fromBrowser(frame(event(i)));
            EXPECT_EQ(fresh.queuedMessages(), RelayCore::QueueMessages);
        } else {
            // Each message stays below the 1 MiB frame limit, so it is the sum of the eight that
            // fills the queue and not one message that gets refused.
            for (int i = 1; i <= 8; ++i)
                fresh.fromBrowser(frame(R"({"type":"other","pad":")" + std::string(900 << 10, 'y') + "\"}"));
            EXPECT_LE(fresh.queuedBytes(), RelayCore::QueueBytes);
        }
        EXPECT_GE(linesWith("queue is full"), 1u);

        fresh.agentConnected(HostHelloBody);
        std::string stream;
        while (!fresh.agentBytes().empty()) {
            stream += fresh.agentBytes();
            fresh.wroteToAgent(fresh.agentBytes().size());
        }
        const std::vector<std::string> got = bodies(stream);
        // Host greeting, hello, state and at least one later message: dropping must stop once the
        // rest fits. The check also guards the indexes used below.
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(got[0], HostHelloBody);
        EXPECT_EQ(got[1], Hello);    // kept although the oldest
        EXPECT_EQ(got[2], state(0)); // the newest state, kept although old
        if (manyEvents) {
            // The extra one is the host's greeting, which is put in front on connecting and takes
            // no place in the queue.
            EXPECT_EQ(got.size(), 1 + RelayCore::QueueMessages);
            // Hello and state take two of the 256 places. The other 254 go to events 47 to 300, as
            // 300 - 47 + 1 = 254.
            EXPECT_EQ(got[3], event(300 - 253)); // 254 newest events after hello and state
            EXPECT_EQ(got.back(), event(300));
        }
    }
}

// State 1 outlasts the first 300 events because it is the newest state. Once state 2 arrives,
// state 1 is an ordinary old message, and the next 300 events push it out. No hello was sent here,
// so state 2 comes right after the host's greeting.
TEST_F(RelayCoreTest, aNewerState_liftsTheOlderOnesProtection) {
    core.fromBrowser(frame(state(1)));
    for (int i = 0; i < 300; ++i)
        core.fromBrowser(frame(event(i)));
    core.fromBrowser(frame(state(2)));
    for (int i = 300; i < 600; ++i)
        core.fromBrowser(frame(event(i)));
    core.agentConnected(HostHelloBody);
    const std::vector<std::string> got = agentReads();
    EXPECT_EQ(std::count(got.begin(), got.end(), state(1)), 0);
    EXPECT_EQ(got[1], state(2));
    EXPECT_EQ(got.back(), event(599));
}

TEST_F(RelayCoreTest, aLaterAgent_getsTheNewestHelloAndStateAgain_andWhatItMissedWhole) {
    core.fromBrowser(frame(Hello) + frame(state(1)));
    core.agentConnected(HostHelloBody);
    agentReads();
    core.fromBrowser(frame(event(2)) + frame(state(3)));
    // Five bytes are the length and the first byte of the body. The next agent starts with an
    // empty reader and could make nothing of the remainder, so event 2 must be sent again from its
    // start.
    core.wroteToAgent(5); // the agent took a piece of event 2's frame, then went away
    core.agentGone();
    core.fromBrowser(frame(event(4)));

    core.agentConnected(HostHelloBody);
    // Hello comes again although the first agent had read it. State 1 does not, as state 3 has
    // replaced it and is still waiting in its own place between the events.
    EXPECT_EQ(agentReads(), (std::vector<std::string>{HostHelloBody, Hello, event(2), state(3), event(4)}));
    core.agentGone();
    core.agentConnected(HostHelloBody);
    // Everything had been read before this agent came, so only the newest hello and state are
    // repeated; the delivered events are not.
    EXPECT_EQ(agentReads(), (std::vector<std::string>{HostHelloBody, Hello, state(3)}));
}

TEST_F(RelayCoreTest, aReplyGoesOnlyToTheConnectionThatSentItsCommand) {
    const std::string reply7 = R"({"type":"reply","id":7,"ok":true})";
    // Other messages wait for an agent, but a reply without a matching command is dropped at once
    // and not queued.
    core.fromBrowser(frame(reply7)); // no agent at all
    core.agentConnected(HostHelloBody);
    EXPECT_EQ(agentReads(), (std::vector<std::string>{HostHelloBody}));

    core.fromAgent(frame(R"({"id":7,"cmd":"ping"})"));
    browserReads();
    // The first reply uses up the id, so the second finds no open command and is dropped.
    core.fromBrowser(frame(reply7) + frame(reply7)); // the second answers nothing
    EXPECT_EQ(agentReads(), (std::vector<std::string>{reply7}));

    core.fromAgent(frame(R"({"id":8,"cmd":"listTabs"})"));
    // The open ids belong to the connection and go with it, so the later reply to 8 matches
    // nothing while 9 gets through.
    core.agentGone();
    core.agentConnected(HostHelloBody);
    agentReads();
    core.fromAgent(frame(R"({"id":9,"cmd":"ping"})"));
    // 8 was the gone agent's: a new agent's own 8 would take it for its answer.
    core.fromBrowser(frame(R"({"type":"reply","id":8,"ok":true})") + frame(R"({"type":"reply","id":9,"ok":true})"));
    EXPECT_EQ(agentReads(), (std::vector<std::string>{R"({"type":"reply","id":9,"ok":true})"}));
    EXPECT_GE(linesWith("dropped a reply"), 1u);

    // Only a positive integer is an id the host keeps: a long string would let an agent fill the host's memory.
    for (const char* id : {R"("7")", "0", "-3", "1.5", R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")"}) {
        core.fromAgent(frame(std::string(R"({"id":)") + id + R"(,"cmd":"ping"})"));
        core.fromBrowser(frame(std::string(R"({"type":"reply","id":)") + id + R"(,"ok":true})"));
        EXPECT_TRUE(agentReads().empty()) << id;
    }
}

TEST_F(RelayCoreTest, invalidMessagesInEitherDirection_areDroppedAndSaid) {
    core.agentConnected(HostHelloBody);
    agentReads();
    // The frames around these bodies are sound, down to the last one with a length of 0. The relay
    // can therefore drop the body and carry on with the next frame, and neither side counts as
    // broken.
    const std::string bad[] = {"[1,2]", "not json", "{\"a\":", std::string("{\"a\":\"\xff\"}"), ""};
    for (const std::string& body : bad) {
        core.fromBrowser(frame(body));
        core.fromAgent(frame(body));
    }
    core.fromBrowser(frame(state(1)));
    core.fromAgent(frame(R"({"id":1,"cmd":"ping"})"));
    // The messages sent after the bad ones arrive, and nothing of the bad ones does.
    EXPECT_EQ(agentReads(), (std::vector<std::string>{state(1)}));
    EXPECT_EQ(browserReads(), (std::vector<std::string>{R"({"id":1,"cmd":"ping"})"}));
    EXPECT_FALSE(core.browserBroken());
    EXPECT_FALSE(core.agentBroken());
    EXPECT_EQ(linesWith("from the browser that is not one JSON object"), 1u); // the rest held back this second
    EXPECT_EQ(linesWith("from the agent that is not one JSON object"), 1u);
}

TEST_F(RelayCoreTest, anUnbelievableLength_endsThatSideOnly) {
    core.fromBrowser(frame(Hello));
    core.agentConnected(HostHelloBody);
    agentReads();
    // The good command comes in the same read as the bad length, so the relay must stop inside the
    // bytes it was handed and not just refuse later ones.
    core.fromAgent(lengthOnly(std::uint32_t(MaxFrameBytes)) + frame(R"({"id":1,"cmd":"ping"})"));
    EXPECT_TRUE(core.agentBroken());
    EXPECT_TRUE(core.browserBytes().empty()); // nothing after the broken length is believed
    // A new connection starts with a fresh reader, so the broken state of the last agent must not
    // carry over.
    core.agentGone();
    core.agentConnected(HostHelloBody);
    EXPECT_FALSE(core.agentBroken());
    core.fromAgent(frame(R"({"id":2,"cmd":"ping"})"));
    EXPECT_EQ(browserReads(), (std::vector<std::string>{R"({"id":2,"cmd":"ping"})"}));

    core.fromBrowser(lengthOnly(0xFFFFFFFFu));
    EXPECT_TRUE(core.browserBroken());
    // Both lines appear although the clock has not moved: the agent's and the browser's bad
    // lengths are separate kinds of complaint, each with its own limit.
    EXPECT_EQ(linesWith("1 MiB or more"), 2u);
}

TEST_F(RelayCoreTest, anAgentEndingInsideAFrame_losesThatFrameWhole) {
    core.agentConnected(HostHelloBody);
    const std::string command = frame(R"({"id":1,"cmd":"navigate","url":"http://a.example/"})");
    // The last three bytes are held back, so the length promises more than ever arrives.
    core.fromAgent(command.substr(0, command.size() - 3));
    core.agentGone();
    EXPECT_EQ(linesWith("inside a frame"), 1u);
    EXPECT_TRUE(core.browserBytes().empty());
    core.agentConnected(HostHelloBody);
    // Had the unfinished command been kept, the first bytes of this one would have been taken for
    // its end, and both commands would be spoiled.
    core.fromAgent(frame(R"({"id":2,"cmd":"ping"})"));
    EXPECT_EQ(browserReads(), (std::vector<std::string>{R"({"id":2,"cmd":"ping"})"}));
}

TEST_F(RelayCoreTest, anAgentThatStopsReading_isOverloaded_andItsBacklogQueuedWithinBounds) {
    core.fromBrowser(frame(Hello));
    core.agentConnected(HostHelloBody);
    int n = 0;
    // Nothing calls wroteToAgent here, so each state of about 100 KiB adds to the backlog until
    // the relay reports the overload. The loop relies on that report to end.
    while (!core.agentOverloaded())
        core.fromBrowser(frame(state(++n, 100 << 10)));
    EXPECT_GT(core.queuedBytes(), RelayCore::AgentBacklogBytes);
    // The relay only reports the overload; ending the connection is up to the caller. From then on
    // the messages are waiting ones, and the backlog is cut down to the queue's own bound.
    core.agentGone();
    EXPECT_LE(core.queuedBytes(), RelayCore::QueueBytes);
    core.agentConnected(HostHelloBody);
    const std::vector<std::string> got = agentReads();
    EXPECT_EQ(got[0], HostHelloBody);
    // Hello comes straight after the new greeting: the first connection's greeting was never read,
    // but it is not carried over to this one.
    EXPECT_EQ(got[1], Hello);
    EXPECT_EQ(got.back(), state(n, 100 << 10));
}

TEST_F(RelayCoreTest, aBrowserThatStopsReading_holdsTheAgentBack) {
    core.agentConnected(HostHelloBody);
    const std::string command = frame(R"({"id":1,"cmd":"readIcon","pad":")" + std::string(500 << 10, 'z') + "\"}");
    EXPECT_TRUE(core.wantsAgentInput());
    // Three commands of a little over 500 KiB wait for the browser. The relay asks the caller to
    // stop reading from the agent, so that the bytes wait on the agent's side and not in the
    // host's memory. Nothing is dropped.
    core.fromAgent(command + command + command);
    EXPECT_FALSE(core.wantsAgentInput());
    browserReads();
    // Once the browser has taken what was waiting, reading from the agent may go on.
    EXPECT_TRUE(core.wantsAgentInput());
}

TEST(Complaints, oneLineASecondPerKind_withACountOfTheRest) {
    std::vector<std::string> lines;
    std::int64_t now = 5000;
    Complaints complaints([&](std::string_view line) { lines.emplace_back(line); }, [&] { return now; });
    for (int i = 0; i < 10000; ++i)
        complaints.say(Complaints::BrowserInvalid, "bad");
    complaints.say(Complaints::AgentInvalid, "bad agent");
    // One line for the first of the 10000 and one for the agent: a flood of one kind does not
    // silence another.
    EXPECT_EQ(lines.size(), 2u);
    now += 1000;
    complaints.say(Complaints::BrowserInvalid, "bad");
    ASSERT_EQ(lines.size(), 3u);
    // A gap of exactly 1000 is enough. The first of the 10000 was printed, so 9999 were held back,
    // and they are counted on the next line of that kind.
    EXPECT_EQ(lines[2], "roamling-browser-host: bad (and 9999 more like it before)\n");
    complaints.say(Complaints::BrowserInvalid, "bad again");
    // The last complaint fell in the same second and would be lost at the end of the program;
    // flush prints it with its count and its text.
    complaints.flush();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "roamling-browser-host: 1 more like this: bad again\n");
}

TEST(HostCaller, onlyABrowsersArgumentsAreAccepted) {
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> caller;
    };
    // Two forms are accepted, each with the exact number of arguments: an extension address ending
    // in a slash, or an absolute manifest path followed by an id. One argument more refuses either
    // form.
    const Case cases[] = {
        {{"host", "chrome-extension://dnljkdeijkcbfgaicjbhciflbgnicnmf/"},
         "chrome-extension://dnljkdeijkcbfgaicjbhciflbgnicnmf/"},
        {{"host", "/home/u/.mozilla/native-messaging-hosts/roamling_browser_host.json",
          "browser-link@roamling.example"},
         "browser-link@roamling.example"},
        {{"host"}, std::nullopt},
        {{"host", "chrome-extension://abc"}, std::nullopt},  // no trailing slash
        {{"host", "chrome-extension:///"}, std::nullopt},    // no id
        {{"host", "chrome-extension://a/b/"}, std::nullopt}, // a path
        {{"host", "http://abc/"}, std::nullopt},             // not an extension
        {{"host", "chrome-extension://a b/"}, std::nullopt}, // a blank
        {{"host", "manifest.json", "id@x"}, std::nullopt},   // a relative manifest path
        {{"host", "/m.json", ""}, std::nullopt},             // no id
        {{"host", "/m.json", "id\"x\n"}, std::nullopt},      // not plain text
        {{"host", "chrome-extension://abc/", "--parent-window=0"}, std::nullopt},
        {{"host", "/m.json", "id@x", "more"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallerOf(int(c.argv.size()), c.argv.data()), c.caller) << c.argv.size() << " " << c.argv.back();

    // The caller's text goes into JSON, so the quote and the backslash must be escaped, or the
    // greeting would not be an object.
    const std::string hello = HostHello(12, 34, "a\"b\\c");
    EXPECT_TRUE(IsJsonObject(hello)) << hello;
    EXPECT_EQ(hello, R"({"type":"host","pid":12,"browserPid":34,"caller":"a\"b\\c"})");
}

TEST(JsonField, topLevelValuesOnly_lastOneWins) {
    struct Case {
        const char* object;
        const char* key;
        std::optional<std::string_view> value;
    };
    // A value comes back as its raw JSON text: a string keeps its quotes, which tells "3" from 3,
    // and a null is the text null, while a missing key gives nullopt. Keys in nested objects or
    // inside strings do not count.
    const Case cases[] = {
        {R"({"type":"state","id":3})", "type", R"("state")"},
        {R"({"type":"state","id":3})", "id", "3"},
        {R"( { "id" : 12 , "x" : [1,{"id":5}] } )", "id", "12"},
        {R"({"x":{"type":"reply"},"y":"\"type\":1"})", "type", std::nullopt},
        {R"({"a":"x\"}","type":"reply"})", "type", R"("reply")"},
        {R"({"id":1,"id":2})", "id", "2"},
        {R"({"tab":null,"focused":true})", "tab", "null"},
        {R"({})", "type", std::nullopt},
    };
    for (const Case& c : cases) {
        // The lookup is tried only on text that passes the object check, so its results are
        // settled here for valid objects and for nothing else.
        ASSERT_TRUE(IsJsonObject(c.object)) << c.object;
        EXPECT_EQ(TopLevelValue(c.object, c.key), c.value) << c.object;
    }
}

} // namespace
