#pragma once
// The user's own Firefox ESR in the test's fresh home: a default profile that a plain "firefox-esr" start picks,
// holding the built extension, and the native host set up by the real "roamling --browser-extension install".
//
// The package installs the extension in Firefox's system scope, where Debian's ESR loads it unsigned in every
// profile. A test must not write there (other tests and browsers on this machine would load it), so the profile's
// own extensions folder stands in for it, with the two prefs that let that folder load an unsigned extension
// enabled; everything else (the host manifest, the plain start) is as for a user.

#include "browser/extension_files.h"
#include "browser_flags.h"
#include "built_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/types.h>

inline const QString kFirefoxProgram = QStringLiteral("/usr/bin/firefox-esr");
inline const QString kBuiltXpi = BuiltAppDir + "/browser-extension/" + FirefoxExtensionId + ".xpi";

class UserFirefox {
public:
    // ESR 153 keeps its profiles under the XDG config home.
    static QString profilesDir() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/mozilla/firefox"; }
    static QString profile() { return profilesDir() + "/roamling-user.default"; }

    // Lays the profile out and runs the install command; "" on success, else what went wrong.
    static QString prepare() {
        const QString dir = profile();
        if (!QDir().mkpath(dir + "/extensions"))
            return "cannot make " + dir;
        // Firefox adopts the legacy default profile as this installation's own when the profile says this
        // installation used it last; without that it makes a new profile of its own and ignores this one.
        const bool written = write(profilesDir() + "/profiles.ini",
                                   "[Profile0]\nName=default\nIsRelative=1\nPath=roamling-user.default\n"
                                   "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n") &&
                             write(dir + "/compatibility.ini", "[Compatibility]\nLastPlatformDir=/usr/lib/firefox-esr\n"
                                                               "LastAppDir=/usr/lib/firefox-esr/browser\n") &&
                             write(dir + "/user.js", userPrefs());
        if (!written || !QFile::copy(kBuiltXpi, dir + "/extensions/" + FirefoxExtensionId + ".xpi"))
            return "cannot lay out the profile in " + dir;
        const ProgramRun install = RunRoamling({"--browser-extension", "install"});
        if (install.status != 0)
            return "roamling --browser-extension install failed: " + install.said;
        if (!QFile::exists(QDir::homePath() + "/.mozilla/native-messaging-hosts/" + ExtensionHostName + ".json"))
            return "the install wrote no Firefox host manifest";
        return {};
    }

    // A second profile the user runs beside the first (firefox-esr -P second --new-instance), with the extension.
    static QString secondProfile() { return profilesDir() + "/roamling-second"; }
    static QString addSecondProfile() {
        const QString dir = secondProfile();
        QFile ini(profilesDir() + "/profiles.ini");
        if (!QDir().mkpath(dir + "/extensions") || !ini.open(QIODevice::Append) ||
            ini.write("\n[Profile1]\nName=second\nIsRelative=1\nPath=roamling-second\n") <= 0)
            return "cannot add the second profile";
        if (!write(dir + "/user.js", userPrefs()) ||
            !QFile::copy(kBuiltXpi, dir + "/extensions/" + FirefoxExtensionId + ".xpi"))
            return "cannot lay out " + dir;
        return {};
    }

    // As the menu starts it: the program and the URLs, nothing else. The pid of the process started (it may hand
    // its URLs to a running Firefox and end).
    static qint64 start(const QStringList& urls = {}) {
        qint64 pid = 0;
        QProcess::startDetached(kFirefoxProgram, urls, QString(), &pid);
        return pid;
    }

    // The Firefox that holds the profile ("lock" -> "<address>:+<pid>"), 0 for none.
    static qint64 running() {
        const QString target = QFileInfo(profile() + "/lock").symLinkTarget();
        const QString link = target.isEmpty() ? QFile::symLinkTarget(profile() + "/lock") : target;
        const qint64 pid = QFileInfo(link).fileName().section(QLatin1Char('+'), -1).toLongLong();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 ? pid : 0;
    }

private:
    static bool write(const QString& path, const QByteArray& content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    static QByteArray userPrefs() {
        // The extension's stand-in for the system scope, an address bar that types what it is given, then quiet.
        return "user_pref(\"xpinstall.signatures.required\", false);\n"
               "user_pref(\"extensions.autoDisableScopes\", 0);\n"
               "user_pref(\"browser.urlbar.autoFill\", false);\n" +
               FirefoxQuietPrefs;
    }
};
