#pragma once
// The settings layer: reads like the Windows profile calls, writes in place (byte-preserving, atomic, locked).
// Every call reads or writes the file afresh, except the reads inside a SettingsReadScope (below).

#include "write_status.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The directory that stands for the Windows directory, always with one trailing '/':
// $ROAMLING_WINDIR, else $XDG_CONFIG_HOME, else ~/.config (each only when a non-empty absolute path).
std::string WindowsDir();

// The full path a file argument stands for: no separator → WindowsDir() + name (empty → "WIN.INI"),
// matched case-insensitively when the exact name does not exist; with a separator → unchanged.
std::string ResolveIniPath(const std::string& file);

// Value of [section] key, "" when the file, section or key is missing; at most 2046 code points.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key);

// The names of the keys of [section] as names compare (trimmed, ASCII lower case), in no order; empty when the
// file or the section is missing. One parse of the file, or the copy of a SettingsReadScope.
std::vector<std::string> ReadIniKeyNames(const std::string& file, const std::string& section);

// Leading integer of the value (decimal, or 0x hex), saturated to 32 bits; 0 when missing.
int ReadIniInt(const std::string& file, const std::string& section, const std::string& key);

// Replaces, adds or (for an empty value) deletes the key, keeping every other byte; see ini_document.h for the
// rules and profile_io.h for locking and atomic replacement. False when the write failed or a name was refused
// (a section holding ']' or a line break, a key holding '=' or a line break or starting with ';' or '[', or a
// name that is empty after trimming: none of these would read back).
// Every failed write also leaves one line on standard error naming the file, section, key and reason.
bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value);
// The same write; status says why it failed.
bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value,
              WriteStatus& status);

// One operation's reads (a start, a folder load, a store, an import): while the outermost scope lives, the reads of
// its file are answered from one parse of the file instead of opening and parsing it for every key. A write
// through this layer drops that copy, so the next read sees the file as written; the next operation, with a scope
// of its own, reads the file afresh and so sees hand edits. Scopes nest (an inner one changes nothing) and belong
// to the thread that made them.
class SettingsReadScope {
public:
    explicit SettingsReadScope(const std::string& file);
    ~SettingsReadScope();
    SettingsReadScope(const SettingsReadScope&) = delete;
    SettingsReadScope& operator=(const SettingsReadScope&) = delete;

private:
    bool m_outermost = false;
};

// Keys of one section and their new values; an empty value deletes the key.
using IniEdits = std::vector<std::pair<std::string, std::string>>;
// A value of the section as the file holds it at this moment, read as ReadIniString reads it.
using IniSectionReader = std::function<std::string(const std::string& key)>;

// Several keys of one section in one locked, atomic write, decided on the file as it is under the lock: edit gets
// the section's current values and returns the keys to change. So a change made from what the file now holds
// cannot lose a concurrent or hand edit, and a kill leaves all of the edits or none. False (with one line on
// standard error, as WriteIni) when the write failed or a name was refused; then nothing was changed.
bool EditIniSection(const std::string& file, const std::string& section,
                    const std::function<IniEdits(const IniSectionReader& read)>& edit, WriteStatus& status);

// " 12" for 12, "-5" for -5: the number form of keys, section names and stored numbers.
std::string NumberText(long long n);

// Stored counts ("Links", "Searches") clamped to 0..32767, the range older settings files were written for, so a
// hand-edited count cannot stall a loop.
int ClampCount(int n);
