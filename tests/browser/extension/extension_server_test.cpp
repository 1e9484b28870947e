// The agent's socket and one connection on it: who may connect, a path left behind, frames that are no message,
// and commands that get their answer exactly once.
#include "browser/extension_connection.h"
#include "browser/extension_server.h"
#include "event_loop.h"
#include "extension_peer.h"

#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test a server that is not yet listening and a private folder for its socket; the
// tests call listen() themselves, as some need to prepare the path first.
class ExtensionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QObject::connect(&server, &ExtensionServer::connected,
                         [this](ExtensionConnection* connection) { connections.push_back(connection); });
    }
    QString path() const { return dir.filePath(QStringLiteral("link")); }
    // A connected peer and the agent's connection for it.
    ExtensionConnection* accept(ExtensionPeer& peer) {
        // The size before connecting tells the new connection from earlier ones, which stay in the
        // list even after they have closed.
        const size_t before = connections.size();
        EXPECT_TRUE(peer.connectTo(path(), QStringLiteral("firefox"), 77));
        // >: a second agent's look at the path is a connection too.
        EXPECT_TRUE(spinUntil([&] { return connections.size() > before; }));
        // Null when nothing arrived in time, so that callers can assert on it and stop before
        // using it.
        return connections.size() > before ? connections.back().data() : nullptr;
    }

    // Declared before the server, so it is destroyed after it: the server can still remove its
    // socket path while the folder exists.
    QTemporaryDir dir;
    ExtensionServer server;
    // The list does not own the connections; a QPointer turns null when its object is deleted, so
    // an ended one leaves no dangling entry.
    std::vector<QPointer<ExtensionConnection>> connections;
};

// A socket file whose listener has gone, as an agent killed with SIGKILL leaves it.
void leaveDeadSocket(const QString& path) {
    // Closing a bound socket does not unlink its file, so the path stays behind with nobody
    // accepting on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    // The address was zeroed above, so the copied name is followed by a terminating zero without
    // copying one.
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(fd, 1);
    ::close(fd);
}

} // namespace

TEST_F(ExtensionServerTest, listensOnlyForThisUserAndRemovesItsPathWhenItEnds) {
    {
        ExtensionServer own;
        ASSERT_EQ(own.listen(path()), ExtensionServer::State::Listening);
        struct stat st {};
        ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Read and write for the owner alone; any bit for group or others fails the check.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(path())) << "a host must never wait on a listener that has gone";
}

TEST_F(ExtensionServerTest, aPathLeftByADeadAgentIsTakenOverAndALiveOneLeftAlone) {
    leaveDeadSocket(path());
    ASSERT_TRUE(QFileInfo::exists(path()));
    ASSERT_EQ(server.listen(path()), ExtensionServer::State::Listening);
    ExtensionPeer peer;
    ASSERT_TRUE(accept(peer));

    {
        // The inner scope ends the second server before the last check, so its destructor has run
        // by the time another host connects to the path.
        ExtensionServer second;
        EXPECT_EQ(second.listen(path()), ExtensionServer::State::Taken);
    }
    // The second agent's end removed nothing: the first still takes hosts.
    ExtensionPeer later;
    EXPECT_TRUE(accept(later));
}

TEST_F(ExtensionServerTest, aPeerOfAnotherUserIsClosedUnheard) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(server.listen(path()), ExtensionServer::State::Listening);
    // As if the folder and socket had been opened to everyone: the peer check alone must keep the stranger out.
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    ::chmod(path().toLocal8Bit().constData(), 0666);
    // Worked out before fork(), so the child only copies bytes. The pipe brings back its
    // one-letter verdict.
    const QByteArray name = path().toLocal8Bit();
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(result[0]);
        // Reports and leaves by _exit, which runs no destructors. A normal return would have the
        // child's copies of the fixture clean up, deleting the folder that the parent is still
        // using.
        auto done = [&](char code) {
            (void)!::write(result[1], &code, 1);
            _exit(0);
        };
        // The group is changed first, because after setuid the process no longer has the right to
        // change it.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            done('u');
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            done('c');
        // A complete, valid state, so that a close can't be put down to a malformed frame.
        const auto frame = EncodeFrame(R"({"type":"state","reason":"start","focused":true,"tab":null})");
        (void)!::write(fd, frame->data(), frame->size());
        char byte = 0;
        // Ends the child after 10 seconds if the agent neither closes nor writes, so the parent's
        // waitpid cannot hang on it.
        alarm(10);
        const ssize_t n = ::read(fd, &byte, 1);
        // A close shows as end of file, or as ECONNRESET when the agent closed with the child's
        // frame still unread; both count as k.
        done(n == 0 || (n < 0 && errno == ECONNRESET) ? 'k' : 'r'); // k: closed by the agent, unheard
    }
    ::close(result[1]);
    ::fcntl(result[0], F_SETFL, O_NONBLOCK);
    char code = 0;
    // The parent must keep its event loop turning, since the server that has to turn the child
    // away runs in it. The pipe is therefore non-blocking and polled.
    ASSERT_TRUE(spinUntil([&] { return code != 0 || ::read(result[0], &code, 1) == 1; }, 10000));
    ::close(result[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(code, 'k') << "u: no setuid, c: no connect, r: the agent answered";
    EXPECT_TRUE(connections.empty());
}

TEST_F(ExtensionServerTest, framesThatAreNoMessageAreDroppedAndAnImpossibleLengthEndsTheConnection) {
    ASSERT_EQ(server.listen(path()), ExtensionServer::State::Listening);
    ExtensionPeer peer;
    ExtensionConnection* connection = accept(peer);
    ASSERT_TRUE(connection);
    // The family and pid come in a message after the connection itself, so they are not there yet
    // when accept() returns.
    ASSERT_TRUE(spinUntil([&] { return connection->browserFamily() == "firefox"; }));
    EXPECT_EQ(connection->browserPid(), 77);
    peer.sendRaw("not json");
    peer.sendRaw("[1,2]");
    peer.sendRaw(R"({"type":"state","focused":"yes","tab":null})");
    peer.sendRaw(R"({"type":"nonsense"})");
    peer.sendState(true, ExtensionPeer::tab(3, "http://127.0.0.1/"));
    // Frames on one socket are read in order, so once the valid state is held, the four bad ones
    // before it have been dealt with: no JSON, an array, focused as a string and an unknown type.
    ASSERT_TRUE(spinUntil([&] { return connection->hasState(); }));
    EXPECT_EQ(connection->droppedFrames(), 4);
    EXPECT_TRUE(connection->focused());
    EXPECT_EQ(connection->tab()->id, 3);

    bool closed = false;
    QObject::connect(connection, &ExtensionConnection::closed, [&] { closed = true; });
    // Only the length is sent, 1u << 20 or 1,048,576 bytes, and no body follows. The connection
    // has to end on the length alone, not wait for the rest.
    const quint32 huge = 1u << 20;
    peer.sendBytes(QByteArray(reinterpret_cast<const char*>(&huge), sizeof huge));
    EXPECT_TRUE(spinUntil([&] { return closed; }));
}

TEST_F(ExtensionServerTest, everyCommandIsAnsweredOnceAndAReplyAfterItsTimeOutIsIgnored) {
    ASSERT_EQ(server.listen(path()), ExtensionServer::State::Listening);
    ExtensionPeer peer;
    // The peer answers nothing by itself, so the test decides when each reply goes out and under
    // which id.
    peer.setScript([](const QJsonObject&) { return std::nullopt; });
    ExtensionConnection* connection = accept(peer);
    ASSERT_TRUE(connection);
    std::vector<CommandResult::Status> answers;
    auto record = [&](const CommandResult& r) { answers.push_back(r.status); };
    connection->send("ping", {}, 50, record);
    EXPECT_TRUE(answers.empty()) << "never inside send()";
    // The peer's copy is waited for as well, because the late reply below needs the id that
    // arrived with the command.
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1 && peer.commands().size() == 1; }));
    EXPECT_EQ(answers[0], CommandResult::Status::TimedOut);

    const qint64 late = peer.commands()[0].value("id").toInteger();
    EXPECT_GT(late, 0);
    // Sent after the time-out was reported. If it were still matched, the callback would run twice
    // and the next answer would not be the second.
    peer.reply(late, {});
    connection->send("ping", {}, 2000, record);
    ASSERT_TRUE(spinUntil([&] { return peer.commands().size() == 2; }));
    peer.reply(peer.commands()[1].value("id").toInteger(), {{"ok", false}, {"error", "refused"}});
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    // The reply carried ok false, which is reported as Refused and so kept apart from a time-out
    // or a lost connection.
    EXPECT_EQ(answers[1], CommandResult::Status::Refused);

    // The host goes with a command owed: it is answered, once.
    connection->send("listTabs", {}, 2000, record);
    ASSERT_TRUE(spinUntil([&] { return peer.commands().size() == 3; }));
    peer.close();
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], CommandResult::Status::Closed);
    // The 2000 ms limit of the last command had not run out at the close; this pause catches a
    // second answer queued behind the first.
    spinFor(50);
    EXPECT_EQ(answers.size(), 3u);
}
