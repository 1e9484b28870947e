#include "lock_wait.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace profile_io {

namespace {

struct Wait {
    int fd = -1;
    bool finished = false;
    int error = 0;      // 0 once both locks are held
    bool wanted = true; // false while no writer waits on it: the result is dropped when it comes
    std::condition_variable done;
};

std::mutex g_mutex;
// Waits given up and still queued, one per lock file.
std::map<std::string, std::shared_ptr<Wait>> g_abandoned;

int rangeLock(int fd, short type, int cmd) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    while (fcntl(fd, cmd, &range) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int blockingFlock(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// The thread's own copy of the shared state keeps it alive for as long as the kernel wait lasts.
void runWait(const std::string& lockPath, const std::shared_ptr<Wait>& wait) {
    int error = rangeLock(wait->fd, F_WRLCK, F_OFD_SETLKW);
    if (error == 0) {
        error = blockingFlock(wait->fd);
        rangeLock(wait->fd, F_UNLCK, F_OFD_SETLK);
    }
    const std::lock_guard guard(g_mutex);
    wait->finished = true;
    wait->error = error;
    if (wait->wanted) {
        wait->done.notify_all();
        return;
    }
    close(wait->fd); // lets go of the lock nobody waits for any more
    const auto it = g_abandoned.find(lockPath);
    if (it != g_abandoned.end() && it->second == wait)
        g_abandoned.erase(it);
}

// Still the file lockPath names: a lock file removed and made again is a new lock.
bool sameFile(int fd, const std::string& lockPath) {
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Both locks at once when nobody holds or waits for them, the usual case; no thread needed.
bool tryAtOnce(int fd) {
    if (rangeLock(fd, F_WRLCK, F_OFD_SETLK) != 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) == 0;
    rangeLock(fd, F_UNLCK, F_OFD_SETLK);
    return held;
}

} // namespace

int acquireWriterLock(const std::string& lockPath, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(g_mutex);
    std::shared_ptr<Wait> wait;
    if (const auto it = g_abandoned.find(lockPath); it != g_abandoned.end()) {
        if (sameFile(it->second->fd, lockPath))
            wait = it->second;
        g_abandoned.erase(it); // one not taken over lets go by itself when its wait ends
    }
    if (!wait) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -errno;
        wait = std::make_shared<Wait>();
        wait->fd = fd;
        if (tryAtOnce(fd))
            return fd;
        try {
            std::thread(runWait, lockPath, wait).detach();
        } catch (const std::system_error& e) {
            close(fd);
            return -(e.code().value() ? e.code().value() : EAGAIN);
        }
    }
    wait->wanted = true;
    if (wait->done.wait_until(lock, deadline, [&] { return wait->finished; })) {
        if (wait->error == 0)
            return wait->fd;
        close(wait->fd);
        return -wait->error;
    }
    wait->wanted = false;
    g_abandoned.try_emplace(lockPath, wait);
    return -EWOULDBLOCK;
}

} // namespace profile_io
