/*
 * Works out the runtime folder, making and checking it on each call, and derives the socket paths
 * from it. An empty string from LinkRuntimeDir passes through the path functions as "no path", so
 * callers must test for it. PeerIsSameUser complements the folder checks once a connection exists.
 */
#include "link_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat does not follow a link, so a symlink fails S_ISDIR even when it leads to a good folder.
// Mode 0700 passes; 0750 is refused for its group bits.
bool safeDir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// mkdir with 0700, then the checks: a folder someone else made first (in /tmp) is refused, not used.
bool ensureSafeDir(const std::string& path) {
    if (mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    return safeDir(path);
}

} // namespace

std::string LinkRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        base = "/tmp/roamling-" + std::to_string(geteuid());
        if (!ensureSafeDir(base))
            return {};
    }
    const std::string dir = base + "/roamling";
    return ensureSafeDir(dir) ? dir : std::string{};
}

std::string UserBrowserSocket() {
    const std::string dir = LinkRuntimeDir();
    return dir.empty() ? std::string{} : dir + "/browser-link";
}

std::string OwnBrowserSocket() {
    const std::string dir = LinkRuntimeDir();
    return dir.empty() ? std::string{} : dir + "/own-browser-link";
}

std::string HostSocketPath() {
    const std::string dir = LinkRuntimeDir();
    if (dir.empty())
        return {};
    const char* chosen = std::getenv(LinkSocketVariable);
    if (chosen) {
        const std::string_view path(chosen);
        // Only a name directly inside the runtime folder: the variable cannot send the host's traffic elsewhere
        // ("." and ".." are no names in it).
        const std::string_view name = path.substr(std::min(path.size(), dir.size() + 1));
        // With dir "/run/user/1000/roamling", a value of "/run/user/1000/roamling/x" is taken,
        // while one ending in "/a/b" or naming another folder falls through to the default. The
        // min above keeps substr from throwing on a value shorter than dir.
        if (path.substr(0, dir.size() + 1) == dir + "/" && !name.empty() && name != "." && name != ".." &&
            name.find('/') == std::string_view::npos)
            return std::string(path);
    }
    return dir + "/browser-link";
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// another user.
bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == geteuid();
}
