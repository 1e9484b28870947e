#include "profile_io.h"

#include "lock_wait.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile_io {

namespace {

// How long a write waits behind another writer. The queue is fair, so this bounds one other write (its durable
// replace, whose sync a busy disk can hold up for a long moment) or a program that never lets go.
constexpr auto kLockPatience = std::chrono::seconds(2);
// After a wait for a lock ran out, writes to the same file shortly after barely wait while the holder seems stuck (the
// file unchanged since): a burst of writes (a Save stores dozens of keys) then fails in one wait, not one per key.
constexpr auto kContendedGrace = std::chrono::seconds(2);
// What such a write still waits: long enough for a queued wait to take a lock let go of a moment ago.
constexpr auto kContendedPatience = std::chrono::milliseconds(20);
constexpr int kMaxLinkHops = 40;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() { close(); }

private:
    int m_fd;
};

std::string dirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names, so a linked settings file is replaced and not the link; nullopt on a link loop.
std::optional<std::string> followLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0)
            return path;
        std::string next(buf, static_cast<std::size_t>(n));
        if (next.front() != '/' && path.find('/') != std::string::npos)
            next = dirOf(path) + "/" + next;
        path = std::move(next);
    }
    return std::nullopt;
}

// What a settings file is now: another writer's replace changes it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The lock's descriptor once it is held, or -errno: -EWOULDBLOCK when the wait ran out. target is the settings file
// the lock guards.
int lockWithPatience(const std::string& lockPath, const std::string& target) {
    struct Contention {
        std::string lockPath;
        std::chrono::steady_clock::time_point until;
        FileStamp stamp;
    };
    thread_local Contention contended;
    const auto start = std::chrono::steady_clock::now();
    const FileStamp stamp = stampOf(target);
    // A file written since the last wait ran out means writers are getting through: wait in full again.
    const bool stuck = contended.lockPath == lockPath && start < contended.until && contended.stamp == stamp;
    const int result = acquireWriterLock(lockPath, start + (stuck ? kContendedPatience : kLockPatience));
    if (result == -EWOULDBLOCK)
        contended = {lockPath, std::chrono::steady_clock::now() + kContendedGrace, stamp};
    else
        contended = {};
    return result;
}

// 0, or the errno of the step that failed.
int writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes bytes to tmp (mode of the original when there is one), flushed to disk. 0, or the errno of the step that
// failed.
int writeTemp(const std::string& tmp, const std::string& bytes, const struct stat* original) {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, original ? 0600 : 0666));
    if (!fd.valid())
        return errno;
    if (original) {
        if (fchmod(fd.get(), original->st_mode & 07777) != 0)
            return errno;
        // Keeps the owner when root edits a user's file; an ordinary user cannot give files away, and need not.
        if (original->st_uid != geteuid() || original->st_gid != getegid()) {
            [[maybe_unused]] const int ignored = fchown(fd.get(), original->st_uid, original->st_gid);
        }
    }
    if (const int error = writeAll(fd.get(), bytes))
        return error;
    if (fsync(fd.get()) != 0 || !fd.close())
        return errno;
    return 0;
}

void syncDir(const std::string& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        fsync(fd.get());
}

} // namespace

bool readFile(const std::string& path, std::string& bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    bytes.clear();
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 4096); // the file grew since fstat
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

std::string tempPathFor(const std::string& target) {
    const std::string dir = dirOf(target);
    return (dir == "/" ? "" : dir) + "/." + baseOf(target) + ".tmp";
}

WriteStatus rewrite(const std::string& path, bool deleteOnly,
                    const std::function<std::optional<std::string>(const std::string&)>& editor) {
    const std::optional<std::string> target = followLinks(path);
    if (!target)
        return {WriteError::LinkLoop, 0};
    struct stat st;
    if (deleteOnly && stat(target->c_str(), &st) != 0 && errno == ENOENT)
        return {};

    const std::string lockPath = *target + ".lock";
    const int held = lockWithPatience(lockPath, *target);
    if (held == -EWOULDBLOCK)
        return {WriteError::LockBusy, 0};
    if (held < 0)
        return {WriteError::LockUnavailable, -held};
    const Fd lock(held);

    // Holding the lock, no other writer is between creating and renaming the temporary file: what is there is
    // left by a writer that was killed.
    const std::string tmp = tempPathFor(*target);
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return {WriteError::LeftoverTemporary, errno};

    const bool exists = stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return {WriteError::StatFailed, errno};
    std::string bytes;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return {WriteError::NotRegularFile, 0};
        if (!(st.st_mode & S_IWUSR))
            return {WriteError::ReadOnly, 0};
        errno = 0;
        if (!readFile(*target, bytes))
            return {WriteError::ReadFailed, errno};
    }
    if (!exists && deleteOnly)
        return {};

    const std::optional<std::string> edited = editor(bytes);
    if (!edited)
        return {};
    if (const int error = writeTemp(tmp, *edited, exists ? &st : nullptr)) {
        unlink(tmp.c_str());
        return {WriteError::WriteFailed, error};
    }
    if (rename(tmp.c_str(), target->c_str()) != 0) {
        const int error = errno;
        unlink(tmp.c_str());
        return {WriteError::RenameFailed, error};
    }
    syncDir(dirOf(*target));
    return {};
}

} // namespace profile_io
