/*
 * Each way of finding a browser is reduced to an executable path, and that path goes through
 * BrowserSettingFor, which alone decides whether it is usable and in which form it is stored.
 * DetectBrowserSetting stops at the first source that gives a non-empty result, so later sources
 * cost nothing once one succeeds. An empty string is the common answer for "nothing found" between
 * the steps. Nothing is cached: the environment, the desktop entries and the disk are read again
 * on every call.
 */
#include "browser_detect.h"

#include "browser_start.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

namespace {

// xdg-settings is a shell script that may ask the desktop; a hung one must not keep the agent from starting.
constexpr int kAskTimeoutMs = 3000;

// Runs the program in a local event loop and returns the first line of its output, trimmed. A
// missing program, a timeout, a crash or a non-zero exit code all give an empty string.
QString runForLine(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(program, args);
    timeout.start(kAskTimeoutMs);
    // A start that fails at once has already emitted errorOccurred, and a quit() sent before
    // exec() is lost; entering the loop then would wait out the whole timeout.
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.state() != QProcess::NotRunning) {
        process.kill(); // the destructor reaps it
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QStringList applicationDirs() {
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as if unset. The user's directory goes first so that
    // its entries win over the system's.
    dirs << (home.startsWith(QLatin1Char('/')) ? home : QDir::homePath() + QStringLiteral("/.local/share"));
    QString data = qEnvironmentVariable("XDG_DATA_DIRS");
    if (data.isEmpty())
        data = QStringLiteral("/usr/local/share:/usr/share");
    dirs << data.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString& dir : dirs)
        dir += QStringLiteral("/applications/");
    return dirs;
}

// The Exec line's program: the first word that is neither `env` nor a VAR=value assignment, quotes removed.
QString execProgram(const QString& exec) {
    // For `env LANG=C "/opt/my app/run" %U` the words are env, LANG=C, /opt/my app/run and %U; the
    // first two are skipped and the third is returned.
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : exec) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Set apart from the word's text, so that an empty pair of quotes still counts as a
            // word.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    for (const QString& w : std::as_const(words)) {
        // An absolute path may itself contain '=', so a leading slash keeps it from being taken
        // for an assignment.
        if (w == QLatin1String("env") || (w.contains(QLatin1Char('=')) && !w.startsWith(QLatin1Char('/'))))
            continue;
        return w;
    }
    return {};
}

QString resolveProgram(const QString& program) {
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() ? QFileInfo(program).absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(program);
}

} // namespace

QStringList DefaultBrowserDirs() {
    return {QStringLiteral("/usr/lib/chromium"), QStringLiteral("/opt/google/chrome"),
            QStringLiteral("/usr/lib/firefox-esr"), QStringLiteral("/usr/lib/firefox")};
}

QString BrowserSettingFor(const QString& executable) {
    const BrowserExecutable browser = FindBrowser(executable);
    if (browser.path.isEmpty() || browser.kind == BrowserKind::Other)
        return {};
    QString dir = QFileInfo(browser.path).absolutePath();
    if (FindBrowser(dir).path == browser.path)
        return dir;
    return browser.path;
}

QString DesktopEntryProgram(const QString& desktopId) {
    // The id is appended to each directory as it stands, so a slash could lead out of them.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return {};
    for (const QString& dir : applicationDirs()) {
        QFile file(dir + desktopId);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        bool mainGroup = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Other groups, such as [Desktop Action new-window], have Exec lines of their own,
            // which must not be taken for the application's.
            if (line.startsWith(QLatin1Char('[')))
                mainGroup = line == QLatin1String("[Desktop Entry]");
            else if (mainGroup && line.startsWith(QLatin1String("Exec=")))
                return resolveProgram(execProgram(line.mid(5)));
        }
        return {}; // the first entry of that name hides the later ones
    }
    return {};
}

QString DetectBrowserSetting(const QStringList& fallbackDirs) {
    const QString desktopId = runForLine(QStringLiteral("xdg-settings"), {"get", "default-web-browser"});
    if (QString setting = BrowserSettingFor(DesktopEntryProgram(desktopId)); !setting.isEmpty())
        return setting;

    // Debian's alternative is a chain of links ending at the browser (or at its wrapper script).
    const QString alternative = QStandardPaths::findExecutable(QStringLiteral("x-www-browser"));
    if (!alternative.isEmpty()) {
        // The whole chain is resolved first, so the directory examined is the real browser's and
        // not the one holding the links.
        if (QString setting = BrowserSettingFor(QFileInfo(alternative).canonicalFilePath()); !setting.isEmpty())
            return setting;
    }

    for (const QString& name : BrowserNames()) {
        if (QString setting = BrowserSettingFor(QStandardPaths::findExecutable(name)); !setting.isEmpty())
            return setting;
    }
    for (const QString& dir : fallbackDirs) {
        // A directory's browser can still be of a kind that BrowserSettingFor turns down; the
        // search then goes on with the next directory.
        if (const QString found = FindBrowser(dir).path; !found.isEmpty() && !BrowserSettingFor(found).isEmpty())
            return BrowserSettingFor(found);
    }
    return {};
}
