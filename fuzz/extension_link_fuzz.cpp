// What a browser's host may send the agent: raw bytes and frames on a real socket, with commands in flight and more
// sent between the pieces. Nothing may crash, every command is answered exactly once (by its reply, or as closed
// once the host has gone), and a private tab never carries a URL or a title into the agent.
#include "browser/extension_connection.h"
#include "browser/unix_socket.h"
#include "fuzz_input.h"
#include "host/link_frame.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes all of bytes to fd, letting the agent's side read while the socket buffer is full.
void writeAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n > 0)
            at += std::size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return; // the agent closed its end
        QCoreApplication::processEvents();
    }
}

// One piece of the host's stream: a frame around fuzzed bytes mostly, raw bytes (any length prefix) sometimes.
std::string piece(FuzzInput& in) {
    if (in.upTo(3) == 0)
        return in.bytes(in.upTo(16));
    const std::string body = in.bytes(in.upTo(255));
    return EncodeFrame(body).value_or(std::string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A host's write after the agent closed its end fails with EPIPE, as in the agent (main() ignores SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    // Every dropped frame says so on standard error; thousands of lines a second only slow the fuzzer down.
    QLoggingCategory::setFilterRules(QStringLiteral("roamling.browser.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto* socket = new UnixStream(fds[0]);
    std::map<int, int> answers; // command number -> times answered
    int sent = 0;
    {
        ExtensionConnection connection(socket);
        const auto command = [&] {
            const int n = ++sent;
            answers[n] = 0;
            connection.send(QStringLiteral("ping"), {}, 60000, [&answers, n](const CommandResult&) { ++answers[n]; });
        };
        FuzzInput in(data, size);
        for (unsigned i = in.upTo(3); i > 0; --i)
            command();
        while (!in.empty()) {
            writeAll(fds[1], piece(in));
            QCoreApplication::processEvents();
            if (in.upTo(7) == 0)
                command();
            if (const auto& tab = connection.tab(); tab && tab->incognito)
                FUZZ_CHECK(tab->url.isEmpty() && tab->title.isEmpty());
            for (const auto& [n, count] : answers)
                FUZZ_CHECK(count <= 1);
        }
        // The host goes: whatever it still owed is answered now, and nothing later is sent.
        ::close(fds[1]);
        for (int spins = 0; connection.isOpen() && spins < 1000; ++spins)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        FUZZ_CHECK(!connection.isOpen());
        command();
        FUZZ_CHECK(answers[sent] == 0); // never inside the call
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    for (const auto& [n, count] : answers)
        FUZZ_CHECK(count == 1);
    return 0;
}
