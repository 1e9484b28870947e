// The link's own sockets: a write larger than the socket takes arrives whole and in order, the bytes before a
// close are read before the close is told, and the listening path is the owner's alone.
#include "browser/unix_socket.h"
#include "event_loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A connected pair of sockets, both -1 if it could not be made, which the tests check first. The
// destructor closes theirs alone, because ours is handed to a UnixStream. Their end is
// non-blocking, since both ends are served on one thread and a blocking call would stop the event
// loop.
struct Pair {
    int ours = -1;
    int theirs = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = fds[0];
            theirs = fds[1];
            ::fcntl(theirs, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pair() {
        if (theirs >= 0)
            ::close(theirs);
    }
};

// Fills the bytes so that lost or swapped pieces show. Within 4096 bytes the values repeat every
// 256, and i / 4096 shifts each block by one: bytes 0, 1 and 2 are 0, 131 and 6, while byte 4096
// is 1.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return bytes;
}

} // namespace

TEST(UnixStream, aWriteLargerThanTheSocketTakesArrivesWholeAndInOrder) {
    Pair pair;
    ASSERT_GE(pair.ours, 0);
    UnixStream stream(pair.ours);
    const QByteArray sent = pattern(4 * 1024 * 1024) + QByteArray("tail");
    // Nobody reads until both writes have returned, so the stream must keep what the socket does
    // not take, and the four tail bytes must queue behind it.
    stream.write(sent.constData(), sent.size() - 4);
    stream.write(sent.constData() + sent.size() - 4, 4);
    QByteArray got;
    EXPECT_TRUE(spinUntil(
        [&] {
            // Empties the socket on each turn until read() finds nothing more; between turns the
            // event loop lets the stream send its next part.
            char chunk[65536];
            for (ssize_t n; (n = ::read(pair.theirs, chunk, sizeof chunk)) > 0;)
                got.append(chunk, static_cast<qsizetype>(n));
            return got.size() >= sent.size();
        },
        10000));
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of bytes.
    EXPECT_TRUE(got == sent);
}

TEST(UnixStream, bytesBeforeThePeersCloseAreReadBeforeTheCloseIsTold) {
    Pair pair;
    ASSERT_GE(pair.ours, 0);
    UnixStream stream(pair.ours);
    QByteArray got;
    bool closed = false;
    bool readAfterClose = false;
    QObject::connect(&stream, &UnixStream::readyRead, [&] {
        // Once set the flag stays set, so a single read signal after the close fails the test even
        // if the bytes are right.
        readAfterClose = readAfterClose || closed;
        got += stream.readAll();
    });
    QObject::connect(&stream, &UnixStream::closed, [&] { closed = true; });
    const QByteArray sent = pattern(300000);
    for (qsizetype at = 0; at < sent.size();) {
        // A full socket gives -1 here. Spinning briefly lets the stream read and make room before
        // the same offset is tried again.
        const ssize_t n = ::write(pair.theirs, sent.constData() + at, static_cast<size_t>(sent.size() - at));
        if (n > 0)
            at += n;
        else
            spinFor(1);
    }
    ::close(pair.theirs);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another descriptor.
    pair.theirs = -1;
    EXPECT_TRUE(spinUntil([&] { return closed; }, 5000));
    EXPECT_TRUE(got == sent);
    EXPECT_FALSE(readAfterClose);
    EXPECT_FALSE(stream.isOpen());
}

TEST(UnixListener, thePathIsTheOwnersAloneAndGoesWithTheListener) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("link"));
    std::vector<int> accepted;
    {
        UnixListener listener;
        QObject::connect(&listener, &UnixListener::accepted, [&](int fd) { accepted.push_back(fd); });
        ASSERT_TRUE(listener.listen(path)) << listener.errorString().toStdString();
        struct stat info {};
        // lstat looks at the path itself, so a symbolic link to a socket would not pass.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Qt counts sockets as system entries, so without QDir::System the link itself would not
        // be listed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("link")})
            << "nothing left of the folder it was bound in";
        EXPECT_TRUE(UnixSocketAnswers(path, 300));
        EXPECT_TRUE(spinUntil([&] { return !accepted.empty(); }, 3000));
        // A Unix socket address holds about a hundred bytes of path, so this name must be refused
        // and not cut short.
        EXPECT_FALSE(UnixListener().listen(dir.filePath(QString(200, QLatin1Char('x')))));
    }
    // The listener hands over bare descriptors, and closing them is left to the receiver.
    for (const int fd : accepted)
        ::close(fd);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(UnixSocketAnswers(path, 300));
}
