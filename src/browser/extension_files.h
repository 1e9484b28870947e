#pragma once
// Where the browser link's pieces are, and the manifests that tell a browser how to start the native host. The same
// rules serve the agent's own browser window and the per-user install, so the two never disagree on a path or an id.

#include <QByteArray>
#include <QString>

inline constexpr char ExtensionHostName[] = "roamling_browser_host";
inline constexpr char FirefoxExtensionId[] = "browser-link@roamling.example";
// The Chromium id the link's contract fixes (ChromiumIdForKey of the manifest's "key"): a removal still finds its
// files, and a package still names it, when the extension's pieces are gone.
inline constexpr char ChromiumExtensionId[] = "dnljkdeijkcbfgaicjbhciflbgnicnmf";
// Firefox's application id: the folder name of its system-scope extensions.
inline constexpr char FirefoxAppId[] = "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

struct ExtensionFiles {
    QString host;           // the native host program
    QString chromiumDir;    // the unpacked Chromium extension, for --load-extension
    QString crx;            // the packed Chromium extension, for External Extensions
    QString firefoxXpi;     // the Firefox extension
    QString chromiumId;     // computed from the Chromium manifest's "key"
    QString version;        // the extension's version, as its Chromium manifest gives it
    bool installed = false; // under an installation prefix (not a build tree)
    bool complete() const { return !host.isEmpty() && !chromiumDir.isEmpty() && !chromiumId.isEmpty(); }
};

// Looks beside the running program (programDir: QCoreApplication::applicationDirPath()):
// - a build tree: <dir>/roamling-browser-host, <dir>/browser-extension/{chromium/, roamling.crx, <firefox id>.xpi};
// - an installation (<prefix>/bin): <prefix>/lib/roamling/roamling-browser-host, <prefix>/share/roamling/roamling.crx,
//   <prefix>/share/roamling/browser-extension/{chromium/, <firefox id>.xpi}.
// A piece that is missing leaves its field empty.
ExtensionFiles FindExtensionFiles(const QString& programDir);

// The id Chromium gives an extension whose manifest "key" (base64 DER public key) is key: the first 32 hex digits
// of its SHA-256, each mapped 0-f to a-p. "" for a key that is no base64.
QString ChromiumIdForKey(const QString& key);

// The host manifests: one per browser family, as Firefox refuses a manifest that also names Chromium's origins.
QByteArray ChromiumHostManifest(const QString& hostPath, const QString& chromiumId);
QByteArray FirefoxHostManifest(const QString& hostPath);

// Writes content to path atomically (its folder created), leaving it readable by its owner and others, not writable
// by others; false with error set on failure.
bool WriteExtensionFile(const QString& path, const QByteArray& content, QString* error);
