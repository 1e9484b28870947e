#pragma once
// Sets the browser link up for the current user, without root: for each browser family found, the files that make
// the user's own browser load the extension and start the native host. The command line and the first-start dialog
// share it, so both write the same files and report them the same way.

#include "extension_files.h"

#include <QString>
#include <QStringList>
#include <vector>

// Where this user's browsers keep their settings and where their programs are looked for.
struct ExtensionInstallPlaces {
    QString home;                        // $HOME
    QString configHome;                  // $XDG_CONFIG_HOME when absolute, else ~/.config
    QStringList searchPath;              // $PATH, split
    QStringList firefoxSystemExtensions; // folders whose <firefox id>.xpi Firefox loads unsigned, for every profile
    static ExtensionInstallPlaces current();
};

struct BrowserSetup {
    QString browser;               // "Chromium", "Google Chrome", "Brave", "Microsoft Edge", "Firefox"
    QStringList files;             // written (install) or removed (remove), absolute
    QStringList notes;             // what the user must still know or do
    QString error;                 // why this browser could not be set up; empty when it was
    bool extensionMissing = false; // set up, but the extension it loads is not installed (Firefox without the package)
};

struct ExtensionInstallResult {
    std::vector<BrowserSetup> browsers;
    QString error;     // a reason that concerns no single browser (none found, pieces missing)
    QStringList notes; // what concerns no single browser
    bool ok() const;
    // The browsers set up (install) or cleaned (remove), by name.
    QStringList names() const;
};

// Writes, for each browser family whose settings folder exists or whose program is on the search path:
// Chromium family <config>/External Extensions/<id>.json (the packed extension, installed at the browser's next
// start) and <config>/NativeMessagingHosts/<host name>.json; Firefox ~/.mozilla/native-messaging-hosts/<host
// name>.json (its extension comes from the system scope, which the package fills; a note says so when it is empty).
ExtensionInstallResult InstallBrowserExtension(const ExtensionFiles& files, const ExtensionInstallPlaces& places);

// Removes the files a failed install wrote, so a fallback leaves no browser half set up.
void UndoBrowserExtensionInstall(const ExtensionInstallResult& result);

// Removes exactly the files InstallBrowserExtension writes, wherever they are, for every family; folders stay.
ExtensionInstallResult RemoveBrowserExtension(const ExtensionFiles& files, const ExtensionInstallPlaces& places);
