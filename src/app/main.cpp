// Builds the application and the agent window; everything else lives in the libraries.
#include "command_line.h"
#include "folders/folders_log.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/main/zop_form.h"
#include "ui/platform/quit_signals.h"
#include "ui/platform/single_instance.h"
#include "ui/widgets/picture_button.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSessionManager>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Whether Qt can open a window on Wayland itself: its plugin comes in a package of its own (qt6-wayland).
bool haveWaylandPlugin() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

// Wayland lets no client stay on top or place itself. Under XWayland the agent runs through it (below); a session
// without it is told once why the window does not stay above the others, or, when Qt has no Wayland plugin either,
// which package is missing (Qt would otherwise abort). Returns the exit status when the agent cannot start.
std::optional<int> chooseWindowSystem() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return std::nullopt;
    }
    if (!platform.isEmpty() && !platform.startsWith("wayland"))
        return std::nullopt;
    if (!haveWaylandPlugin()) {
        std::fprintf(stderr, "roamling: this Wayland session has no XWayland, and Qt's Wayland plugin is not "
                             "installed: install the package qt6-wayland (or XWayland)\n");
        return 1;
    }
    std::fprintf(stderr, "roamling: this Wayland session has no XWayland: staying above other windows needs "
                         "XWayland here\n");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = HandleCommandLine(argc, argv))
        return *status;

    if (const std::optional<int> status = chooseWindowSystem())
        return *status;
    // A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending the agent (standard error
    // on a pipe nobody reads any more, a peer gone mid-answer), as Qt Network's sockets arranged once they had
    // written. QProcess sets the default again in the programs the agent starts.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    InstallSettingsLog();
    QApplication::setApplicationName(QStringLiteral("roamling"));
    QApplication::setApplicationVersion(QStringLiteral(ROAMLING_VERSION));
    useClassicStyle();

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
    // The quit signals and the session's end close the agent as its window's close does: position saved, dialogs
    // closed, and the browser ended when the form (owning its link) goes.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &form, &ZopForm::closeForQuit);
#ifndef QT_NO_SESSIONMANAGER
    // Before the window shows (the first-run box or dialog is up) the session's end ends the start.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) {
        if (form.isVisible())
            form.Form_Unload();
        else
            form.closeForQuit();
    });
#endif
    if (!form.Form_Load())
        return form.quitRequested() ? 0 : 1;
    form.show();
    return QApplication::exec();
}
