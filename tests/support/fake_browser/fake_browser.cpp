// A stand-in for a browser with the extension: started by the agent like a browser, it connects to the socket named
// by $ROAMLING_LINK_SOCKET as its native host would, says what the extension says, and misbehaves on request.
// Installed under the name "chromium" in a test's browser directory. It ends when the agent's side closes.
//
// FAKE_BROWSER_MODE:
//   normal     one tab on show, answers every command
//   silent     the host's greeting and hello, then reads every command and answers none
//   exit       ends at once, before it connects
//   truncated  a frame's first half after the greeting, then reads every command and answers none
//   impossible a frame length past the cap after the greeting
//   garbage    frames that are no JSON object, and raw bytes, after each command, which it never answers
//   flood      state messages without pause from the start, never reading a command
//   huge       as normal, its tab titled with almost 1 MiB
// FAKE_BROWSER_LOG: a file that gets one line per start ("start") and per command received (its "cmd").
#include "host/link_frame.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int g_socket = -1;
std::string g_mode;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void log(const std::string& line) {
    if (const std::string path = env("FAKE_BROWSER_LOG"); !path.empty())
        std::ofstream(path, std::ios::app) << line << "\n";
}

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(g_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(0); // the agent has gone
        done += std::size_t(n);
    }
}

void sendFrame(const std::string& body) {
    writeAll(EncodeFrame(body).value());
}

// The text of a number field in a command the agent wrote: compact JSON, no blanks.
std::string field(const std::string& message, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const auto at = message.find(key);
    if (at == std::string::npos)
        return {};
    const auto begin = at + key.size();
    if (begin < message.size() && message[begin] == '"') {
        const auto end = message.find('"', begin + 1);
        return end == std::string::npos ? std::string() : message.substr(begin + 1, end - begin - 1);
    }
    auto end = begin;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])))
        ++end;
    return message.substr(begin, end - begin);
}

std::string stateOnShow(const std::string& title) {
    return R"({"type":"state","reason":"start","focused":true,"tab":{"id":1,"windowId":1,)"
           R"("url":"http://fake.example/page","title":")" +
           title + R"(","status":"complete","incognito":false}})";
}

void greet() {
    sendFrame(R"({"type":"host","pid":)" + std::to_string(getpid()) + R"(,"browserPid":)" + std::to_string(getppid()) +
              R"(,"caller":"fake"})");
    sendFrame(R"({"type":"hello","browser":"chromium","version":"1"})");
}

void answer(const std::string& command) {
    const std::string id = field(command, "id");
    if (g_mode == "garbage") {
        sendFrame("{\"type\":\"reply\",\"id\":" + id + ",");
        sendFrame("[1,2,3]");
        std::mt19937 random(std::stoul(id.empty() ? "0" : id));
        std::string noise(64, '\0');
        for (char& c : noise)
            c = char(random() % 256);
        sendFrame(noise);
        return;
    }
    if (g_mode != "normal" && g_mode != "huge")
        return;
    const std::string cmd = field(command, "cmd");
    if (cmd == "state")
        sendFrame(stateOnShow("Fake page"));
    const std::string extra = cmd == "navigate" ? R"(,"tabId":1)" : std::string();
    sendFrame(R"({"type":"reply","id":)" + id + R"(,"ok":true)" + extra + "}");
}

void readCommands() {
    FrameReader reader;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(g_socket, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        reader.feed(std::string_view(buffer, std::size_t(n)));
        while (const auto command = reader.next()) {
            log(field(*command, "cmd"));
            answer(*command);
        }
    }
}

} // namespace

int main() {
    alarm(60); // never outlives a test that lost it
    g_mode = env("FAKE_BROWSER_MODE");
    log("start");
    if (g_mode == "exit")
        return 0;
    const std::string path = env("ROAMLING_LINK_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return 1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    g_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(g_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    greet();
    if (g_mode == "normal")
        sendFrame(stateOnShow("Fake page"));
    else if (g_mode == "huge")
        sendFrame(stateOnShow(std::string(MaxFrameBytes - 400, 'x')));
    else if (g_mode == "truncated")
        writeAll(EncodeFrame(stateOnShow("Fake page")).value().substr(0, 40));
    else if (g_mode == "impossible")
        writeAll(std::string("\xff\xff\xff\x7f{}", 6));
    else if (g_mode == "flood")
        for (unsigned i = 0;; ++i)
            sendFrame(R"({"type":"state","reason":"updated","focused":true,"tab":null,"n":)" + std::to_string(i) + "}");
    readCommands();
    return 0;
}
