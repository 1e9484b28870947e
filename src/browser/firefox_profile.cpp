/*
 * Tells whether a Firefox profile is in use and by which process, clears a lock that misleads, and
 * writes preferences into the profile. The owner is read from the profile's lock link and counts
 * only while its process runs; the command line then shows whether that process really is a
 * Firefox on this profile. Without Unix the lock functions report no owner and move nothing.
 */
#include "firefox_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

bool IsProcessRunning(qint64 pid) {
#ifdef Q_OS_UNIX
    // Signal 0 delivers nothing and just tests for the process. EPERM means that it exists but
    // belongs to another user, so it counts as running.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    // /proc/<pid>/stat: "pid (comm) S ..."; comm may hold blanks and parentheses, the state follows the last ')'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The signal test has already found the process, so an unreadable stat file does not overrule
    // it.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(1024);
    const int close = text.lastIndexOf(')');
    // In "12 (a) b) S" the last ')' is at index 8 and the state at index 10. Text that cannot be
    // parsed counts as 'R', running; a zombie counts as gone.
    const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 'R';
    return state != 'Z' && state != 'X';
#else
    return pid > 0;
#endif
}

qint64 FirefoxProfileOwner(const QString& profile) {
#ifdef Q_OS_UNIX
    char target[256];
    const QByteArray link = QFile::encodeName(profile + QStringLiteral("/lock"));
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return 0;
    // readlink adds no terminating zero, so the length it returned sets the end of the text.
    const QByteArray text(target, static_cast<int>(n));
    // A target of "host:+4321" gives process 4321. Without ":+" or with anything but a number
    // after it, ok stays false and the profile counts as free.
    const int plus = text.lastIndexOf(":+");
    bool ok = false;
    const qint64 pid = plus < 0 ? 0 : text.mid(plus + 2).toLongLong(&ok);
    return ok && IsProcessRunning(pid) ? pid : 0;
#else
    Q_UNUSED(profile);
    return 0;
#endif
}

bool IsFirefoxOnProfile(qint64 pid, const QString& profile) {
    if (pid <= 0)
        return false;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    if (!QFileInfo(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget())
             .fileName()
             .startsWith(QLatin1String("firefox")))
        return false;
    QFile cmdline(proc + QStringLiteral("cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // The arguments in cmdline are separated by zero bytes, so a profile path with blanks stays in
    // one piece.
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    const QString wanted = QDir::cleanPath(profile);
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QByteArray& a = args[i];
        if ((a == "-profile" || a == "--profile") && QDir::cleanPath(QFile::decodeName(args[i + 1])) == wanted)
            return true;
    }
    return false;
}

// Moves the lock only when its process runs but is not a Firefox on this profile, as when the
// number was given out again. A lock whose process has ended stays where it is, and the result is
// false.
bool MoveStaleFirefoxLock(const QString& profile) {
#ifdef Q_OS_UNIX
    const qint64 owner = FirefoxProfileOwner(profile);
    if (owner == 0 || IsFirefoxOnProfile(owner, profile))
        return false;
    // The lock is a symbolic link: QFile would follow it, rename(2) moves the link itself.
    const QByteArray lock = QFile::encodeName(profile + QStringLiteral("/lock"));
    const QByteArray aside = QFile::encodeName(profile + QStringLiteral("/lock.stale"));
    ::unlink(aside.constData());
    return ::rename(lock.constData(), aside.constData()) == 0;
#else
    Q_UNUSED(profile);
    return false;
#endif
}

// Values are written as they come, so a string value must bring its own quotes: {"a.b", "true"}
// becomes user_pref("a.b", true);. Lines about other preferences are kept, ahead of the new ones.
bool WriteFirefoxUserPrefs(const QString& profile, const QList<std::pair<QByteArray, QByteArray>>& prefs) {
    const QString path = profile + QStringLiteral("/user.js");
    QByteArray kept;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : old.readAll().split('\n')) {
            // Blank lines go too; otherwise the empty piece after the last line break would add
            // one at each write. The name is matched with its quotes, so setting "a.b" leaves
            // "a.b.c" alone.
            bool ours = line.trimmed().isEmpty();
            for (const auto& pref : prefs)
                ours = ours || line.contains("\"" + pref.first + "\"");
            if (!ours)
                kept += line + '\n';
        }
    }
    // The new text replaces user.js at commit, so a failed write leaves the old file in place and
    // returns false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kept);
    for (const auto& pref : prefs)
        file.write("user_pref(\"" + pref.first + "\", " + pref.second + ");\n");
    return file.commit();
}
