#include "settings_file.h"

#include "ini_document.h"
#include "profile_io.h"
#include "settings_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string homeDir() {
    std::string home = absoluteEnv("HOME");
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home;
}

// A hand-copied ROAMLING.INI is still found; among several spellings the smallest name wins, so the choice is stable.
std::string caseInsensitiveMatch(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::string best;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (ini::equalsIgnoringCase(candidate, name) && (best.empty() || candidate < best))
            best = candidate;
    }
    return best;
}

// A refused name may hold a line break; the log line must stay one line.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

// The settings layer has no logging framework; a single write keeps lines from different writers apart.
void reportFailure(const std::string& path, const std::string& section, const std::string& key,
                   const WriteStatus& status) {
    const std::string line = "roamling: settings not stored: " + oneLine(path) + " [" + oneLine(section) + "] " +
                             oneLine(key) + ": " + DescribeWriteStatus(status) + "\n";
    // The settings layer has no logging framework; a single write keeps lines from different writers apart.
    std::fputs(line.c_str(), stderr);
    SettingsLog(line.substr(0, line.size() - 1));
}

} // namespace

std::string WindowsDir() {
    std::string dir = absoluteEnv("ROAMLING_WINDIR");
    if (dir.empty())
        dir = absoluteEnv("XDG_CONFIG_HOME");
    if (dir.empty())
        dir = homeDir() + "/.config";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ResolveIniPath(const std::string& file) {
    if (file.find_first_of("/\\") != std::string::npos)
        return file;
    const std::string dir = WindowsDir();
    const std::string name = file.empty() ? "WIN.INI" : file;
    if (access((dir + name).c_str(), F_OK) == 0)
        return dir + name;
    const std::string other = caseInsensitiveMatch(dir, name);
    return dir + (other.empty() ? name : other);
}

namespace {

// Which version of the file a copy was parsed from. Every write replaces the file by a new one (a new inode);
// an editor that rewrites it in place changes its size or time.
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileVersion of(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return {};
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileVersion& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The open read scope of this thread: its file as named and, once read, the path it resolved to, the version read
// and its parse (no table when the file could not be read).
struct ReadCopy {
    std::string file;
    bool read = false;
    bool parsed = false; // once in this scope, also when a write has asked for a fresh parse since
    std::string path;
    FileVersion version;
    std::chrono::steady_clock::time_point checked;
    std::optional<ini::Table> table;
};

// A run of reads (a folder of many links) looks at the file's version now and then rather than at every key; a
// change by another program within that gap is seen by the next look, our own writes at once.
constexpr auto RecheckAfter = std::chrono::milliseconds(20);
thread_local std::optional<ReadCopy> t_copy;

// The copy for file, parsed afresh when it is the first read of the scope, or when the file changed since (a
// write, also by another program while a dialog of the operation was open).
const ReadCopy* copyFor(const std::string& file) {
    if (!t_copy || t_copy->file != file)
        return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (t_copy->read && now - t_copy->checked < RecheckAfter)
        return &*t_copy;
    t_copy->checked = now;
    if (t_copy->read && FileVersion::of(t_copy->path) == t_copy->version)
        return &*t_copy;
    const bool again = t_copy->parsed;
    t_copy->parsed = true;
    t_copy->path = ResolveIniPath(file);
    t_copy->version = FileVersion::of(t_copy->path);
    std::string bytes;
    if (profile_io::readFile(t_copy->path, bytes))
        t_copy->table.emplace(bytes);
    else
        t_copy->table.reset();
    if (SettingsLogOn())
        SettingsLog((again ? "parsed again, changed: " : "parsed: ") + t_copy->path +
                    (t_copy->table ? "" : " (not readable: read as empty)"));
    t_copy->read = true;
    return &*t_copy;
}

} // namespace

SettingsReadScope::SettingsReadScope(const std::string& file) {
    if (t_copy)
        return;
    t_copy.emplace();
    t_copy->file = file;
    m_outermost = true;
}

SettingsReadScope::~SettingsReadScope() {
    if (m_outermost)
        t_copy.reset();
}

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key) {
    if (const ReadCopy* copy = copyFor(file)) {
        const std::string* raw = copy->table ? copy->table->rawValue(section, key) : nullptr;
        return raw ? ini::readerValue(*raw) : std::string();
    }
    std::string bytes;
    if (!profile_io::readFile(ResolveIniPath(file), bytes))
        return {};
    const ini::Location loc = ini::locate(bytes, section, key);
    return loc.key ? ini::readerValue(loc.rawValue) : std::string();
}

std::vector<std::string> ReadIniKeyNames(const std::string& file, const std::string& section) {
    if (const ReadCopy* copy = copyFor(file))
        return copy->table ? copy->table->keyNames(section) : std::vector<std::string>();
    std::string bytes;
    if (!profile_io::readFile(ResolveIniPath(file), bytes))
        return {};
    return ini::Table(bytes).keyNames(section);
}

int ReadIniInt(const std::string& file, const std::string& section, const std::string& key) {
    return ini::parseInt(ReadIniString(file, section, key));
}

bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
    WriteStatus status;
    return WriteIni(file, section, key, value, status);
}

bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value,
              WriteStatus& status) {
    // Whatever the write does, the copy of a read scope may no longer be the file (also for another name of it).
    if (t_copy)
        t_copy->read = false;
    const std::string path = ResolveIniPath(file);
    if (!ini::storableSection(section) || !ini::storableKey(key))
        status = {WriteError::RefusedName, 0};
    else
        status = profile_io::rewrite(path, value.empty(),
                                     [&](const std::string& bytes) { return ini::edit(bytes, section, key, value); });
    if (status.ok())
        return true;
    reportFailure(path, section, key, status);
    return false;
}

bool EditIniSection(const std::string& file, const std::string& section,
                    const std::function<IniEdits(const IniSectionReader& read)>& edit, WriteStatus& status) {
    const std::string path = ResolveIniPath(file);
    std::string refusedKey;
    if (!ini::storableSection(section)) {
        status = {WriteError::RefusedName, 0};
    } else {
        status = profile_io::rewrite(path, false, [&](const std::string& bytes) -> std::optional<std::string> {
            // One parse for all the reads: a folder's append reads each of its links, and a hand-edited count lets
            // that be thousands, each a search of the whole file otherwise.
            std::optional<ini::Table> table;
            const IniSectionReader read = [&bytes, &section, &table](const std::string& key) {
                if (!table)
                    table.emplace(bytes);
                const std::string* raw = table->rawValue(section, key);
                return raw ? ini::readerValue(*raw) : std::string();
            };
            const IniEdits edits = edit(read);
            std::optional<std::string> edited;
            for (const auto& [key, value] : edits) {
                if (!ini::storableKey(key)) {
                    refusedKey = key;
                    return std::nullopt;
                }
                if (std::optional<std::string> next = ini::edit(edited ? *edited : bytes, section, key, value))
                    edited = std::move(next);
            }
            return edited;
        });
        if (!refusedKey.empty())
            status = {WriteError::RefusedName, 0};
    }
    if (status.ok())
        return true;
    reportFailure(path, section, refusedKey, status);
    return false;
}

std::string NumberText(long long n) {
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

int ClampCount(int n) {
    return n < 0 ? 0 : (n > 32767 ? 32767 : n);
}
