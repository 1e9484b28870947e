#include "settings_file.h"

#include "ini_document.h"
#include "profile_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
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
    std::fputs(line.c_str(), stderr);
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

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key) {
    std::string bytes;
    if (!profile_io::readFile(ResolveIniPath(file), bytes))
        return {};
    const ini::Location loc = ini::locate(bytes, section, key);
    return loc.key ? ini::readerValue(loc.rawValue) : std::string();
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
            const IniSectionReader read = [&bytes, &section](const std::string& key) {
                const ini::Location loc = ini::locate(bytes, section, key);
                return loc.key ? ini::readerValue(loc.rawValue) : std::string();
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
