#include "extension_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

namespace {

struct Family {
    const char* name;
    // Below the config home; Firefox has none, its host manifest lives in ~/.mozilla.
    const char* configDir;
    std::array<const char*, 3> programs;
};

constexpr std::array<Family, 4> ChromiumFamilies{{
    {"Chromium", "chromium", {"chromium", "chromium-browser", nullptr}},
    {"Google Chrome", "google-chrome", {"google-chrome", "google-chrome-stable", nullptr}},
    {"Brave", "BraveSoftware/Brave-Browser", {"brave-browser", "brave-browser-stable", "brave"}},
    {"Microsoft Edge", "microsoft-edge", {"microsoft-edge", "microsoft-edge-stable", nullptr}},
}};
constexpr std::array<const char*, 3> FirefoxPrograms{"firefox", "firefox-esr", nullptr};

QString hostManifestName() {
    return QString::fromLatin1(ExtensionHostName) + QStringLiteral(".json");
}

bool onPath(const ExtensionInstallPlaces& places, const std::array<const char*, 3>& programs) {
    for (const char* program : programs) {
        if (!program)
            continue;
        for (const QString& dir : places.searchPath) {
            const QFileInfo info(QDir(dir).filePath(QString::fromLatin1(program)));
            if (info.isFile() && info.isExecutable())
                return true;
        }
    }
    return false;
}

QString chromiumConfig(const ExtensionInstallPlaces& places, const Family& family) {
    return QDir(places.configHome).filePath(QString::fromLatin1(family.configDir));
}

QString firefoxHostsDir(const ExtensionInstallPlaces& places) {
    // Firefox reads per-user host manifests from ~/.mozilla even where it keeps its profiles in ~/.config/mozilla.
    return QDir(places.home).filePath(QStringLiteral(".mozilla/native-messaging-hosts"));
}

bool firefoxFound(const ExtensionInstallPlaces& places) {
    const QDir home(places.home);
    const QDir config(places.configHome);
    return QFileInfo::exists(home.filePath(QStringLiteral(".mozilla/firefox"))) ||
           QFileInfo::exists(config.filePath(QStringLiteral("mozilla/firefox"))) || onPath(places, FirefoxPrograms);
}

QString firefoxSystemExtension(const ExtensionInstallPlaces& places) {
    const QString id = QString::fromLatin1(FirefoxExtensionId);
    for (const QString& dir : places.firefoxSystemExtensions) {
        for (const QString& name : {id + QStringLiteral(".xpi"), id}) {
            QString path = QDir(dir).filePath(name);
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return {};
}

QByteArray externalExtension(const ExtensionFiles& files) {
    return QJsonDocument(QJsonObject{{QStringLiteral("external_crx"), files.crx},
                                     {QStringLiteral("external_version"), files.version}})
        .toJson();
}

bool write(BrowserSetup& setup, const QString& path, const QByteArray& content) {
    QString error;
    if (!WriteExtensionFile(path, content, &error)) {
        setup.error = QStringLiteral("cannot write ") + error;
        return false;
    }
    setup.files << path;
    return true;
}

BrowserSetup installChromium(const ExtensionFiles& files, const ExtensionInstallPlaces& places, const Family& family) {
    BrowserSetup setup{QString::fromLatin1(family.name), {}, {}, {}};
    if (files.crx.isEmpty() || files.chromiumId.isEmpty() || files.version.isEmpty()) {
        setup.error = QStringLiteral("the packed extension (roamling.crx) or its manifest is missing");
        return setup;
    }
    const QDir config(chromiumConfig(places, family));
    const QString entry = config.filePath(QStringLiteral("External Extensions/") + files.chromiumId + ".json");
    if (write(setup, entry, externalExtension(files)) &&
        write(setup, config.filePath(QStringLiteral("NativeMessagingHosts/") + hostManifestName()),
              ChromiumHostManifest(files.host, files.chromiumId))) {
        setup.notes << QStringLiteral("%1 installs the extension at its next start: restart it if it is running. "
                                      "Its extensions page then says it \"can't verify where this extension comes "
                                      "from\"; choose Keep.")
                           .arg(setup.browser);
    }
    return setup;
}

BrowserSetup installFirefox(const ExtensionFiles& files, const ExtensionInstallPlaces& places) {
    BrowserSetup setup{QStringLiteral("Firefox"), {}, {}, {}};
    if (!write(setup, QDir(firefoxHostsDir(places)).filePath(hostManifestName()), FirefoxHostManifest(files.host)))
        return setup;
    if (firefoxSystemExtension(places).isEmpty()) {
        setup.extensionMissing = true;
        setup.notes << QStringLiteral("Firefox has no Roamling extension yet: it loads it from %1, which the roamling "
                                      "package fills (make package, then sudo apt install "
                                      "./build/release/roamling_*.deb).")
                           .arg(places.firefoxSystemExtensions.value(0));
    } else {
        setup.notes << QStringLiteral("Firefox loads the extension at its next start: restart it if it is running.");
    }
    setup.notes << QStringLiteral("Debian's Firefox ESR loads the extension unsigned; Mozilla's own Firefox builds "
                                  "need a signed extension, which is not built here.");
    return setup;
}

void removeFile(BrowserSetup& setup, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (QFile::remove(path))
        setup.files << path;
    else if (setup.error.isEmpty())
        setup.error = QStringLiteral("cannot remove ") + path;
}

} // namespace

ExtensionInstallPlaces ExtensionInstallPlaces::current() {
    ExtensionInstallPlaces places;
    places.home = QDir::homePath();
    places.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!places.configHome.startsWith(QLatin1Char('/')))
        places.configHome = QDir(places.home).filePath(QStringLiteral(".config"));
    places.searchPath = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* root : {"/usr/share/mozilla/extensions/", "/usr/lib/mozilla/extensions/"})
        places.firefoxSystemExtensions << QString::fromLatin1(root) + QString::fromLatin1(FirefoxAppId);
    return places;
}

bool ExtensionInstallResult::ok() const {
    if (!error.isEmpty())
        return false;
    for (const BrowserSetup& setup : browsers) {
        if (!setup.error.isEmpty())
            return false;
    }
    return true;
}

QStringList ExtensionInstallResult::names() const {
    QStringList out;
    for (const BrowserSetup& setup : browsers) {
        if (setup.error.isEmpty())
            out << setup.browser;
    }
    return out;
}

ExtensionInstallResult InstallBrowserExtension(const ExtensionFiles& files, const ExtensionInstallPlaces& places) {
    ExtensionInstallResult result;
    if (files.host.isEmpty()) {
        result.error = QStringLiteral("the native host roamling-browser-host was not found (build it with make, or "
                                      "install the roamling package)");
        return result;
    }
    for (const Family& family : ChromiumFamilies) {
        if (QFileInfo::exists(chromiumConfig(places, family)) || onPath(places, family.programs))
            result.browsers.push_back(installChromium(files, places, family));
    }
    if (firefoxFound(places))
        result.browsers.push_back(installFirefox(files, places));
    if (result.browsers.empty())
        result.error = QStringLiteral("no browser found: neither Chromium, Google Chrome, Brave, Microsoft Edge nor "
                                      "Firefox has a settings folder here or a program on PATH");
    return result;
}

void UndoBrowserExtensionInstall(const ExtensionInstallResult& result) {
    for (const BrowserSetup& setup : result.browsers) {
        for (const QString& file : setup.files)
            QFile::remove(file);
    }
}

ExtensionInstallResult RemoveBrowserExtension(const ExtensionFiles& files, const ExtensionInstallPlaces& places) {
    ExtensionInstallResult result;
    QStringList ids{QString::fromLatin1(ChromiumExtensionId)};
    if (!files.chromiumId.isEmpty() && !ids.contains(files.chromiumId))
        ids << files.chromiumId;
    for (const Family& family : ChromiumFamilies) {
        BrowserSetup setup{QString::fromLatin1(family.name), {}, {}, {}};
        const QDir config(chromiumConfig(places, family));
        for (const QString& id : ids)
            removeFile(setup, config.filePath(QStringLiteral("External Extensions/") + id + ".json"));
        removeFile(setup, config.filePath(QStringLiteral("NativeMessagingHosts/") + hostManifestName()));
        if (!setup.files.isEmpty() || !setup.error.isEmpty())
            result.browsers.push_back(setup);
    }
    BrowserSetup firefox{QStringLiteral("Firefox"), {}, {}, {}};
    removeFile(firefox, QDir(firefoxHostsDir(places)).filePath(hostManifestName()));
    if (!firefox.files.isEmpty() || !firefox.error.isEmpty())
        result.browsers.push_back(firefox);
    const QString shared = firefoxSystemExtension(places);
    if (!shared.isEmpty())
        result.notes << QStringLiteral("Firefox keeps the extension the roamling package installed for every user "
                                       "(%1) until the package is removed.")
                            .arg(shared);
    return result;
}
