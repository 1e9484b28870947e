/*
 * Checks the frames that carry messages as a length followed by a body, and the JSON check used on
 * such bodies. EncodeFrame builds a frame or refuses a body that is too long; FrameReader takes
 * bytes in pieces of any size through feed() and gives whole bodies back, in order, through
 * next(). A length at the cap breaks a reader for the rest of its life.
 */
#include "host/link_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Makes the length part alone, in this machine's byte order, so a test can announce a body without
// building it.
std::string lengthBytes(std::uint32_t length) {
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

TEST(LinkFrame, framesSplitAnywhere_comeOutWholeInOrder) {
    const std::string stream = *EncodeFrame(R"({"a":1})") + *EncodeFrame("{}") + *EncodeFrame(R"({"b":"x"})");
    // The cut runs from 0 to the full size, so it falls inside length bytes, inside bodies and on
    // frame borders; at both ends one feed is empty.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameReader reader;
        reader.feed(std::string_view(stream).substr(0, cut));
        reader.feed(std::string_view(stream).substr(cut));
        EXPECT_EQ(reader.next(), R"({"a":1})");
        EXPECT_EQ(reader.next(), "{}");
        EXPECT_EQ(reader.next(), R"({"b":"x"})");
        EXPECT_EQ(reader.next(), std::nullopt);
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(LinkFrame, lengthAtTheCap_breaksTheReaderForGood) {
    FrameReader reader;
    reader.feed(lengthBytes(MaxFrameBytes - 1));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_FALSE(reader.broken()); // still waiting for its body

    FrameReader hostile;
    hostile.feed(lengthBytes(MaxFrameBytes) + *EncodeFrame("{}"));
    EXPECT_EQ(hostile.next(), std::nullopt);
    EXPECT_TRUE(hostile.broken());
    // Neither the frame that followed the bad length nor this later one comes out: without a
    // believable length there is no telling where the next frame starts.
    hostile.feed(*EncodeFrame("{}"));
    EXPECT_EQ(hostile.next(), std::nullopt);
}

// Encoder and reader share one limit, MaxFrameBytes - 1, so a frame that can be made can also be
// read.
TEST(LinkFrame, bodyAtTheCap_isNotEncoded) {
    EXPECT_FALSE(EncodeFrame(std::string(MaxFrameBytes, 'x')));
    EXPECT_TRUE(EncodeFrame(std::string(MaxFrameBytes - 1, 'x')));
}

TEST(LinkFrame, jsonObjectCheck) {
    struct Case {
        std::string text;
        bool object;
    };
    const Case cases[] = {
        {R"({"type":"state","tab":null,"focused":true})", true},
        {R"( {"a":[1,-2.5e3,"x\u00e9\n",{"b":false}]} )", true},
        {"{\"t\":\"caf\xc3\xa9\"}", true},
        {"{}", true},
        {"[]", false},          // not an object
        {"\"x\"", false},       // not an object
        {"{\"a\":1}{}", false}, // two values
        {"{\"a\":1,}", false},  // trailing comma
        {"{\"a\":01x}", false}, // bad number
        {"{\"a\":01}", false},  // a leading zero (JSON.parse refuses it)
        {"{\"a\":-00}", false},
        {"{\"a\":[0,-0,0.5,-0e1,10]}", true},
        {"{\"a\":\"\x01\"}", false},         // raw control character
        {"{\"a\":\"\xc0\xaf\"}", false},     // overlong UTF-8
        {"{\"a\":\"\xed\xa0\x80\"}", false}, // a surrogate in UTF-8
        {"{\"a\":\"\xff\"}", false},         // not UTF-8
        {"{\"a\":\"\\q\"}", false},          // bad escape
        {"{\"a\":\"\\u12g4\"}", false},      // bad \u escape
        {"{\"a\":tru}", false},
        {"{\"a\":\"open", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsJsonObject(c.text), c.object) << c.text;

    // No bracket is closed, so the text is invalid anyway; what matters is that the check returns
    // at this depth.
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100000; ++i)
        deep += '[';
    EXPECT_FALSE(IsJsonObject(deep)); // bounded: refused, not a stack overflow
}

} // namespace
