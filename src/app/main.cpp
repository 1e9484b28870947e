// Builds the application and the agent window; everything else lives in the libraries.
#include "bookmark_command.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"
#include "ui/main/zop_form.h"
#include "ui/platform/single_instance.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

void printVersion() {
    // The about screen's words, without its label, then the build's number.
    const char* release = VersionText + std::strlen("Version: ");
    std::printf("Roamling %s (%s)\n", release, ROAMLING_VERSION);
}

void printHelp() {
    std::printf("Usage: roamling [--help] [--version]\n"
                "       roamling --export-bookmarks FILE\n"
                "       roamling --import-bookmarks FILE --room N [--from NAME]\n"
                "\n"
                "Roamling is a small window that stays above the others and drives your web browser.\n"
                "A second start with the same settings file brings the running window to the front.\n"
                "\n"
                "  --help       show this text and exit\n"
                "  --version    show the version and exit\n"
                "  --export-bookmarks FILE  write both folders to FILE as a bookmark file any browser imports\n"
                "  --import-bookmarks FILE  add the links of bookmark file FILE to folder N (--room 1 or 2), up to\n"
                "                           20; --from NAME takes only folder NAME of the file and those inside it\n"
                "\n"
                "Settings file: %s\n"
                "\n"
                "Environment:\n"
                "  ROAMLING_WINDIR         the directory of roamling.ini (else $XDG_CONFIG_HOME, else ~/.config)\n"
                "  ROAMLING_BROWSER_FLAGS  extra flags for the browser, split on blanks\n",
                ResolveIniPath(SettingsFile).c_str());
}

// --help and --version answer without a display and without touching the settings file.
std::optional<int> answerInformationalOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersion();
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = answerInformationalOption(argc, argv))
        return *status;
    // Bookmark files in and out, before any display is needed.
    if (const std::optional<int> status = AnswerBookmarkOptions(argc, argv))
        return *status;

    // Wayland lets no client stay on top or place itself: run through XWayland when an X display is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling"));
    QApplication::setApplicationVersion(QStringLiteral(ROAMLING_VERSION));

    // Before any setting is read: a second agent on the same file would start a second browser and race the
    // first one's writes.
    const QString settingsPath = QString::fromStdString(ResolveIniPath(SettingsFile));
    SingleInstance instance(settingsPath);
    if (instance.claim() == SingleInstance::Role::Secondary) {
        if (instance.askToRaise())
            return 0;
        std::fprintf(stderr, "roamling: an agent already runs with %s but does not answer\n", qPrintable(settingsPath));
        return 1;
    }

    ZopForm form;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, &ZopForm::bringToFront);
    QObject::connect(&instance, &SingleInstance::foldersChanged, &form, &ZopForm::foldersChangedOutside);
    if (!form.Form_Load())
        return 1;
    form.show();
    return QApplication::exec();
}
