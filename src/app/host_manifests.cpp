// Build tool, not installed: writes the two native-host manifests an installation ships, with the code the per-user
// install uses, so the package and `--browser-extension install` never disagree on a name or an id.
//   roamling_host_manifests <build program dir> <installed host path> <chromium manifest> <firefox manifest>
#include "browser/extension_files.h"
#include "browser/extension_install.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BUILD_PROGRAM_DIR HOST_PATH CHROMIUM_OUT FIREFOX_OUT\n", argv[0]);
        return 2;
    }
    // The id of the extension this build packed; without one (a build without the extension) the contract's.
    const ExtensionFiles built = FindExtensionFiles(QString::fromLocal8Bit(argv[1]));
    const QString id = built.chromiumId.isEmpty() ? QString::fromLatin1(ChromiumExtensionId) : built.chromiumId;
    const QString host = QString::fromLocal8Bit(argv[2]);
    QString error;
    if (!WriteExtensionFile(QString::fromLocal8Bit(argv[3]), ChromiumHostManifest(host, id), &error) ||
        !WriteExtensionFile(QString::fromLocal8Bit(argv[4]), FirefoxHostManifest(host), &error)) {
        std::fprintf(stderr, "roamling_host_manifests: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
