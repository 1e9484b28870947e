// A stand-in for Chromium that speaks the DevTools pipe (commands NUL-framed on fd 3, answers on fd 4) and
// misbehaves on request. Installed under the name "chromium" in a test's browser directory.
//
// FAKE_BROWSER_MODE:
//   normal     one tab, answers every command
//   silent     reads every command, answers none
//   exit       answers until asked for the page, then exits without answering
//   truncated  answers with the first half of each reply
//   huge       answers the page request with a 20 MB title
//   garbage    answers each command with 256 KB of random bytes, NULs included
//   flood      writes random bytes without pause from the start
//   port       (for --remote-debugging-port) writes DevToolsActivePort naming $FAKE_BROWSER_PORT and exits
//   bidi       (as firefox) writes WebDriverBiDiServer.json naming $FAKE_BROWSER_PORT, then lives 30 s
// FAKE_BROWSER_LOG: a file that gets one line per command received ("<method>").
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string g_mode;
std::mt19937 g_random(12345);

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The text of a JSON string field, or of a number field, in a message we wrote ourselves: no escapes to handle.
std::string field(const std::string& message, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const auto at = message.find(key);
    if (at == std::string::npos)
        return {};
    auto begin = at + key.size();
    if (begin < message.size() && message[begin] == '"') {
        const auto end = message.find('"', begin + 1);
        return end == std::string::npos ? std::string() : message.substr(begin + 1, end - begin - 1);
    }
    auto end = begin;
    while (end < message.size() && (std::isdigit(static_cast<unsigned char>(message[end])) || message[end] == '-'))
        ++end;
    return message.substr(begin, end - begin);
}

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(4, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(0); // the agent has gone
        done += std::size_t(n);
    }
}

std::string randomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(g_random() & 0xFF);
    return bytes;
}

void answer(const std::string& id, const std::string& result) {
    std::string reply = "{\"id\":" + id + ",\"result\":" + result + "}";
    if (g_mode == "truncated")
        reply.resize(reply.size() / 2);
    if (g_mode == "garbage")
        reply = randomBytes(256 * 1024);
    writeAll(reply + std::string(1, '\0'));
}

void handle(const std::string& message) {
    const std::string method = field(message, "method");
    const std::string id = field(message, "id");
    if (const std::string log = env("FAKE_BROWSER_LOG"); !log.empty())
        std::ofstream(log, std::ios::app) << method << '\n';
    if (method == "Browser.close")
        std::exit(0);
    if (g_mode == "silent" || id.empty())
        return;
    if (method == "Target.setDiscoverTargets") {
        // Discovery reports the tab before it answers, as Chromium does.
        writeAll(
            R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"T1","type":"page","url":"http://fake.example/"}}})" +
            std::string(1, '\0'));
        answer(id, "{}");
    } else if (method == "Target.getTargets") {
        answer(id, R"({"targetInfos":[{"targetId":"T1","type":"page","url":"http://fake.example/"}]})");
    } else if (method == "Target.attachToTarget") {
        answer(id, R"({"sessionId":"S1"})");
    } else if (method == "Page.getNavigationHistory") {
        if (g_mode == "exit")
            std::exit(0);
        std::string title = "Fake page";
        if (g_mode == "huge")
            title = std::string(20 * 1024 * 1024, 'x');
        answer(id,
               R"({"currentIndex":0,"entries":[{"id":1,"url":"http://fake.example/page","title":")" + title + "\"}]}");
    } else if (method == "Page.navigate" || method == "Target.createTarget") {
        answer(id, R"({"frameId":"F1","targetId":"T1"})");
    } else if (method == "Runtime.evaluate") {
        answer(id, R"({"result":{"type":"string","value":"visible"}})");
    } else {
        answer(id, "{}");
    }
}

int portMode(int argc, char** argv) {
    std::string profile;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--user-data-dir=", 16) == 0)
            profile = argv[i] + 16;
    if (profile.empty())
        return 2;
    std::ofstream(profile + "/DevToolsActivePort") << env("FAKE_BROWSER_PORT") << "\n/devtools/browser/fake\n";
    return 0;
}

int bidiMode(int argc, char** argv) {
    std::string profile;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-profile") == 0)
            profile = argv[i + 1];
    if (profile.empty())
        return 2;
    std::ofstream(profile + "/WebDriverBiDiServer.json")
        << R"({"ws_host":"127.0.0.1","ws_port":)" << env("FAKE_BROWSER_PORT") << "}";
    sleep(30); // the test ends it sooner
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    g_mode = env("FAKE_BROWSER_MODE");
    if (g_mode.empty())
        g_mode = "normal";
    if (g_mode == "port")
        return portMode(argc, argv);
    if (g_mode == "bidi")
        return bidiMode(argc, argv);
    if (g_mode == "flood") {
        for (;;)
            writeAll(randomBytes(64 * 1024));
    }
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(3, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0; // the agent closed the pipe
        buffer.append(chunk, std::size_t(n));
        std::size_t nul;
        while ((nul = buffer.find('\0')) != std::string::npos) {
            const std::string message = buffer.substr(0, nul);
            buffer.erase(0, nul + 1);
            handle(message);
        }
    }
}
