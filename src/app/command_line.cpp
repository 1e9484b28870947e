#include "command_line.h"

#include "bookmark_command.h"
#include "extension_command.h"

#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/about_zop.h"
#include "ui/platform/whole_file.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageError = 2;

void printVersion() {
    // The about screen's words, without its label, then the build's number.
    const char* release = VersionText + std::strlen("Version: ");
    std::printf("Roamling %s (%s)\n", release, ROAMLING_VERSION);
}

void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: roamling [--help] [--version] [--autostart on|off]\n"
                 "       roamling --browser-extension install|remove\n"
                 "       roamling --export-bookmarks FILE\n"
                 "       roamling --import-bookmarks FILE --room N [--from NAME]\n"
                 "\n"
                 "Roamling is a small window that stays above the others and drives your web browser.\n"
                 "A second start with the same settings file brings the running window to the front.\n"
                 "\n"
                 "  --help            show this text and exit\n"
                 "  --version         show the version and exit\n"
                 "  --autostart on    start the agent when you log in (adds ~/.config/autostart/roamling.desktop)\n"
                 "  --autostart off   no longer start it when you log in\n"
                 "  --browser-extension install  set up Roamling's extension in your own Chromium, Chrome, Brave,\n"
                 "                               Edge and Firefox (for you only, no root needed)\n"
                 "  --browser-extension remove   remove what install wrote\n"
                 "  --export-bookmarks FILE  write both folders to FILE as a bookmark file any browser imports\n"
                 "  --import-bookmarks FILE  add the links of bookmark file FILE to folder N (--room 1 or 2), up to\n"
                 "                           20; --from NAME takes only folder NAME of the file and those inside it\n"
                 "                           (FILE - is standard output for an export, standard input for an import)\n"
                 "\n"
                 "Settings file: %s\n"
                 "\n"
                 "Environment:\n"
                 "  ROAMLING_WINDIR         the directory of roamling.ini (else $XDG_CONFIG_HOME, else ~/.config)\n"
                 "  ROAMLING_BROWSER_FLAGS  extra flags for the browser, split on blanks\n",
                 ResolveIniPath(SettingsFile).c_str());
}

int usageError(const QString& message) {
    std::fprintf(stderr, "roamling: %s\n\n", qPrintable(message));
    printHelp(stderr);
    return kUsageError;
}

QString autostartPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/roamling.desktop");
}

// The running program, so an agent started from a build tree comes back from there too.
QString ownProgram() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? QStringLiteral("roamling") : self;
}

// An Exec value: the program quoted when it holds characters the desktop-entry rules reserve.
QString execValue(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%=");
    bool plain = true;
    for (const QChar c : program)
        plain = plain && !reserved.contains(c);
    if (plain)
        return program;
    QString quoted = program;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\\\""))
        .replace(QLatin1Char('`'), QLatin1String("\\\\`"))
        .replace(QLatin1Char('$'), QLatin1String("\\\\$"))
        .replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int setAutostart(bool on) {
    const QString path = autostartPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            std::fprintf(stderr, "roamling: cannot remove %s\n", qPrintable(path));
            return 1;
        }
        std::printf("Roamling no longer starts when you log in (%s removed).\n", qPrintable(path));
        return 0;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Roamling\n"
                                         "Comment=A small window above your browser\n"
                                         "Exec=%1\n"
                                         "Icon=roamling\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(ownProgram()));
    if (!WriteWholeFile(path, entry.toUtf8())) {
        std::fprintf(stderr, "roamling: cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("Roamling starts when you log in (%s).\n", qPrintable(path));
    return 0;
}

struct BookmarkOptions {
    QCommandLineOption exportFile{QStringLiteral("export-bookmarks"), QString(), QStringLiteral("FILE")};
    QCommandLineOption importFile{QStringLiteral("import-bookmarks"), QString(), QStringLiteral("FILE")};
    QCommandLineOption room{QStringLiteral("room"), QString(), QStringLiteral("N")};
    QCommandLineOption from{QStringLiteral("from"), QString(), QStringLiteral("NAME")};
};

// The exit status of a bookmark command, or nullopt when the command line names none.
std::optional<int> runBookmarkOptions(const QCommandLineParser& parser, const BookmarkOptions& o) {
    const bool any =
        parser.isSet(o.exportFile) || parser.isSet(o.importFile) || parser.isSet(o.room) || parser.isSet(o.from);
    if (!any)
        return std::nullopt;
    for (const QCommandLineOption* option : {&o.exportFile, &o.importFile, &o.room, &o.from}) {
        if (parser.values(*option).size() > 1)
            return usageError(QStringLiteral("--%1 given twice").arg(option->names().constFirst()));
    }
    if (parser.isSet(o.exportFile) == parser.isSet(o.importFile))
        return usageError(QStringLiteral("give either --export-bookmarks or --import-bookmarks"));
    BookmarkCommand command;
    if (parser.isSet(o.exportFile)) {
        if (parser.isSet(o.room) || parser.isSet(o.from))
            return usageError(QStringLiteral("--room and --from belong to --import-bookmarks"));
        command.action = BookmarkCommand::Action::Export;
        command.file = parser.value(o.exportFile).toLocal8Bit().toStdString();
    } else {
        const QString room = parser.value(o.room);
        if (room != QLatin1String("1") && room != QLatin1String("2"))
            return usageError(QStringLiteral("--import-bookmarks needs --room 1 or --room 2"));
        command.action = BookmarkCommand::Action::Import;
        command.file = parser.value(o.importFile).toLocal8Bit().toStdString();
        command.room = room.toInt();
        if (parser.isSet(o.from))
            command.from = parser.value(o.from).toStdString();
    }
    if (command.file.empty())
        return usageError(QStringLiteral("the file name is empty"));
    return RunBookmarkCommand(command);
}

} // namespace

std::optional<int> HandleCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-abc" is one unknown option, not three short ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption autostart(QStringLiteral("autostart"), QString(), QStringLiteral("on|off"));
    const QCommandLineOption extension(QStringLiteral("browser-extension"), QString(),
                                       QStringLiteral("install|remove"));
    parser.addOptions({help, version, autostart, extension});
    const BookmarkOptions bookmarks;
    parser.addOptions({bookmarks.exportFile, bookmarks.importFile, bookmarks.room, bookmarks.from});
    // Qt's own options go on to QApplication, which takes them out; a session manager restarts the agent with
    // "-session <id>".
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "geometry", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "name", "title"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    if (parser.isSet(help)) {
        printHelp(stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        printVersion();
        return 0;
    }
    if (parser.isSet(autostart)) {
        const QString value = parser.value(autostart);
        if (value != QLatin1String("on") && value != QLatin1String("off"))
            return usageError(QStringLiteral("--autostart takes on or off, not '%1'").arg(value));
        return setAutostart(value == QLatin1String("on"));
    }
    if (parser.isSet(extension)) {
        const QStringList values = parser.values(extension);
        const QString& value = values.constFirst();
        if (values.size() > 1)
            return usageError(QStringLiteral("--browser-extension given twice"));
        if (value != QLatin1String("install") && value != QLatin1String("remove"))
            return usageError(QStringLiteral("--browser-extension takes install or remove, not '%1'").arg(value));
        return RunExtensionCommand(value == QLatin1String("install"));
    }
    return runBookmarkOptions(parser, bookmarks);
}
