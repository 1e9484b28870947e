#include "extension_command.h"

#include "browser/extension_files.h"
#include "browser/extension_install.h"

#include <QFileInfo>
#include <cstdio>

namespace {

// The running program's folder: the build tree's pieces lie beside it, an installation's under its prefix.
QString programDir() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

void printResult(const ExtensionInstallResult& result, const char* verb) {
    for (const BrowserSetup& setup : result.browsers) {
        std::printf("%s:\n", qPrintable(setup.browser));
        for (const QString& file : setup.files)
            std::printf("  %s %s\n", verb, qPrintable(file));
        for (const QString& note : setup.notes)
            std::printf("  %s\n", qPrintable(note));
        if (!setup.error.isEmpty())
            std::fprintf(stderr, "roamling: %s: %s\n", qPrintable(setup.browser), qPrintable(setup.error));
    }
    if (!result.error.isEmpty())
        std::fprintf(stderr, "roamling: %s\n", qPrintable(result.error));
}

} // namespace

int RunExtensionCommand(bool install) {
    const ExtensionFiles files = FindExtensionFiles(programDir());
    const ExtensionInstallPlaces places = ExtensionInstallPlaces::current();
    if (install) {
        const ExtensionInstallResult result = InstallBrowserExtension(files, places);
        printResult(result, "wrote");
        return result.ok() ? 0 : 1;
    }
    const ExtensionInstallResult result = RemoveBrowserExtension(files, places);
    printResult(result, "removed");
    if (result.browsers.empty())
        std::printf("Nothing to remove: no browser of this user holds the extension's files.\n");
    else if (result.ok())
        std::printf("Roamling's extension is removed for this user; each browser drops it at its next start.\n");
    for (const QString& note : result.notes)
        std::printf("%s\n", qPrintable(note));
    return result.ok() ? 0 : 1;
}
