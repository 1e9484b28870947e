// What the native host may be sent, from either side: raw bytes and frames from the browser and the agent, the agent
// coming and going, each side reading a little or a lot. Nothing may crash, only whole JSON objects below the cap
// come out on either side, each connection starts with the host's hello, and no agent's queue passes its bounds.
#include "fuzz_input.h"
#include "host/json_field.h"
#include "host/link_frame.h"
#include "host/relay_core.h"

#include <string>
#include <vector>

namespace {

constexpr const char* HostHelloBody = R"({"type":"host","pid":1,"browserPid":2,"caller":"x"})";

std::string message(FuzzInput& in, bool fromBrowser) {
    const std::string id = std::to_string(in.upTo(7));
    if (!fromBrowser)
        return in.flag() ? R"({"id":)" + id + R"(,"cmd":"ping"})" : in.bytes(in.upTo(64));
    switch (in.upTo(4)) {
    case 0:
        return R"({"type":"hello","browser":"firefox","version":"1"})";
    case 1:
        return R"({"type":"state","reason":"updated","focused":true,"tab":null,"n":)" + id + "}";
    case 2:
        return R"({"type":"reply","id":)" + id + R"(,"ok":true})";
    case 3:
        return R"({"type":"state","pad":")" + std::string(std::size_t(in.upTo(255)) << 10, 'p') + "\"}";
    default:
        return in.bytes(in.upTo(64));
    }
}

std::string bytesFor(FuzzInput& in, bool fromBrowser) {
    if (in.upTo(3) == 0)
        return in.bytes(in.upTo(32)); // raw: any length prefix at all
    std::string frames;
    for (unsigned n = 1 + in.upTo(3); n > 0; --n)
        frames += EncodeFrame(message(in, fromBrowser)).value_or("");
    return frames;
}

// Every whole frame a side received: one JSON object each.
void checkFrames(FrameReader& reader, std::vector<std::string>* bodies = nullptr) {
    while (std::optional<std::string> body = reader.next()) {
        FUZZ_CHECK(body->size() < MaxFrameBytes);
        FUZZ_CHECK(IsJsonObject(*body));
        if (bodies)
            bodies->push_back(*body);
    }
    FUZZ_CHECK(!reader.broken());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The member reader is meant for checked objects, but must not read past anything it is given.
    TopLevelValue(std::string_view(reinterpret_cast<const char*>(data), size), "id");
    FuzzInput in(data, size);
    std::size_t lines = 0;
    Complaints complaints([&lines](std::string_view) { ++lines; }, [] { return 0; });
    RelayCore core(complaints);
    FrameReader browserSide;
    FrameReader agentSide;
    std::vector<std::string> agentBodies;

    while (!in.empty()) {
        switch (in.upTo(5)) {
        case 0:
            core.fromBrowser(bytesFor(in, true));
            if (core.browserBroken())
                return 0; // the host ends here
            break;
        case 1:
            core.fromAgent(bytesFor(in, false));
            if (core.agentBroken()) {
                core.agentGone();
                agentSide = FrameReader{};
                agentBodies.clear();
            }
            break;
        case 2:
            if (core.agentIsConnected()) {
                core.agentGone();
                agentSide = FrameReader{}; // a cut frame is the agent's to drop
                agentBodies.clear();
            } else {
                core.agentConnected(HostHelloBody);
            }
            break;
        case 3: {
            std::size_t budget = std::size_t(in.upTo(255)) << in.upTo(12);
            while (budget > 0 && !core.agentBytes().empty()) {
                const std::string_view bytes = core.agentBytes().substr(0, budget);
                agentSide.feed(bytes);
                core.wroteToAgent(bytes.size());
                budget -= bytes.size();
            }
            checkFrames(agentSide, &agentBodies);
            if (!agentBodies.empty())
                FUZZ_CHECK(agentBodies.front() == HostHelloBody);
            break;
        }
        case 4: {
            const std::string_view bytes = core.browserBytes().substr(0, std::size_t(in.upTo(255)) << in.upTo(12));
            browserSide.feed(bytes);
            core.wroteToBrowser(bytes.size());
            checkFrames(browserSide);
            break;
        }
        default:
            break;
        }
        if (!core.agentIsConnected()) {
            FUZZ_CHECK(core.queuedMessages() <= RelayCore::QueueMessages);
            FUZZ_CHECK(core.queuedBytes() <= RelayCore::QueueBytes);
        }
        FUZZ_CHECK(core.agentIsConnected() || core.agentBytes().empty());
    }
    // The clock stands still: one line per kind at most.
    FUZZ_CHECK(lines <= Complaints::KindCount);
    return 0;
}
