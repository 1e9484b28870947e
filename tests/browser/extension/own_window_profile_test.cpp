// How each mode runs the browser: the user's own plainly, the separate window on its profile with the extension;
// never a debugging port.
#include "browser/extension_start.h"
#include "browser/own_window_profile.h"
#include "browser_home.h"
#include "host/link_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The xpi gets six known bytes, which the Firefox checks below read back from the profile. Making
// the chromium folder also creates root, and opening the xpi would fail without it. The host is
// just a path with no file behind it.
ExtensionFiles fakeFiles(const QString& root) {
    QDir().mkpath(root + "/chromium");
    QFile xpi(root + "/ext.xpi");
    EXPECT_TRUE(xpi.open(QIODevice::WriteOnly));
    xpi.write("PK-xpi");
    xpi.close();
    ExtensionFiles files;
    files.host = root + "/roamling-browser-host";
    files.chromiumDir = root + "/chromium";
    files.firefoxXpi = root + "/ext.xpi";
    files.chromiumId = "dnljkdeijkcbfgaicjbhciflbgnicnmf";
    return files;
}

// Matching by prefix catches a flag whatever value follows it, such as
// --remote-debugging-port=9222, where contains() would need the whole argument.
bool anyStartsWith(const QStringList& args, const QString& prefix) {
    return std::any_of(args.begin(), args.end(), [&](const QString& a) { return a.startsWith(prefix); });
}

} // namespace

TEST(LinkMode, onlyExtensionIsTheUsersBrowser) {
    EXPECT_EQ(LinkModeOf("extension"), LinkMode::UserBrowser);
    // Spaces around the word and its case must not matter, as the value may be typed by hand.
    EXPECT_EQ(LinkModeOf(" Extension "), LinkMode::UserBrowser);
    // An unknown word falls back to the separate window, so a mistyped setting does not reach into
    // the user's own browser.
    for (const char* other : {"", "window", "port", "pipe", "nonsense"})
        EXPECT_EQ(LinkModeOf(other), LinkMode::OwnWindow) << other;
}

TEST(BrowserCommand, theUsersBrowserStartsPlainlyAndTheOwnWindowOnItsProfileWithTheExtension) {
    BrowserHome home;
    ASSERT_TRUE(home.isValid());
    ScopedEnv flags("ROAMLING_BROWSER_FLAGS", "--extra-flag");
    // The variable is set to a foreign path beforehand. The user's command must then drop it and
    // the own window's must replace it; inheriting it unchanged fails both checks in the loop.
    ScopedEnv socket(LinkSocketVariable, "/somewhere/else");
    const ExtensionFiles files = fakeFiles(home.filePath("ext"));
    const BrowserExecutable chromium{"/usr/bin/chromium", BrowserKind::Chromium};
    const BrowserExecutable firefox{"/usr/bin/firefox-esr", BrowserKind::Firefox};

    for (const auto& browser : {chromium, firefox}) {
        const BrowserCommand user = BrowserCommandFor(browser, LinkMode::UserBrowser, files);
        QStringList expected;
        // Chromium refuses to start as root with its sandbox on, so the expected list depends on
        // who runs the test. The comparison is ordered: this flag comes before the extra one.
        if (browser.kind == BrowserKind::Chromium && geteuid() == 0)
            expected << "--no-sandbox";
        expected << "--extra-flag";
        EXPECT_EQ(user.args, expected) << "the user's profile, no debugging flag";
        EXPECT_FALSE(user.environment.contains(LinkSocketVariable)) << "the user's browser reaches the user's socket";

        const BrowserCommand own = BrowserCommandFor(browser, LinkMode::OwnWindow, files);
        EXPECT_EQ(own.environment.value(LinkSocketVariable), QString::fromStdString(OwnBrowserSocket()));
        EXPECT_FALSE(anyStartsWith(own.args, "--remote-debugging")) << own.args.join(' ').toStdString();
        // Firefox started with --no-remote does not take requests from later starts, so a further
        // address could not be handed to the window already open.
        EXPECT_FALSE(own.args.contains("--no-remote"));
        EXPECT_TRUE(own.args.contains("--extra-flag"));
    }

    const QString chromiumProfile = BrowserProfileDir(BrowserKind::Chromium);
    // The loop has built this command once already, so this call also covers a profile folder that
    // is set up by then.
    const BrowserCommand own = BrowserCommandFor(chromium, LinkMode::OwnWindow, files);
    EXPECT_TRUE(own.args.contains("--user-data-dir=" + chromiumProfile));
    EXPECT_TRUE(own.args.contains("--load-extension=" + files.chromiumDir));
    EXPECT_TRUE(own.args.contains("--restore-last-session"));
    // Chromium looks for per-user host manifests below its user data folder, so the separate
    // profile needs a copy of its own.
    QFile manifest(chromiumProfile + "/NativeMessagingHosts/roamling_browser_host.json");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(manifest.readAll(), ChromiumHostManifest(files.host, files.chromiumId));

    const QString firefoxProfile = BrowserProfileDir(BrowserKind::Firefox);
    const BrowserCommand ownFirefox = BrowserCommandFor(firefox, LinkMode::OwnWindow, files);
    // The order counts here: -profile takes the argument right after it as its folder.
    EXPECT_EQ(ownFirefox.args.mid(0, 3), (QStringList{"--new-instance", "-profile", firefoxProfile}));
    // With the extension installed system-wide the copy in the profile is not checked, so the
    // result does not depend on the machine running the test.
    if (!FirefoxExtensionInSystemScope()) {
        // Firefox takes an xpi from this folder by its name, which has to be the extension's id
        // followed by .xpi.
        QFile xpi(firefoxProfile + "/extensions/browser-link@roamling.example.xpi");
        ASSERT_TRUE(xpi.open(QIODevice::ReadOnly));
        EXPECT_EQ(xpi.readAll(), "PK-xpi");
        QFile prefs(firefoxProfile + "/user.js");
        ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
        const QByteArray text = prefs.readAll();
        // The first preference lets builds that honour it load an unsigned xpi. The second keeps
        // Firefox from disabling an extension that was put into the profile from outside.
        EXPECT_TRUE(text.contains("user_pref(\"xpinstall.signatures.required\", false);"));
        EXPECT_TRUE(text.contains("user_pref(\"extensions.autoDisableScopes\", 0);"));
        // Value 3 reopens the previous session's tabs, the counterpart of --restore-last-session
        // above.
        EXPECT_TRUE(text.contains("user_pref(\"browser.startup.page\", 3);"));
    }
    if (!QFile::exists("/usr/lib/mozilla/native-messaging-hosts/roamling_browser_host.json")) {
        // Firefox looks for per-user host manifests below the home folder and not in the profile,
        // so this one lies outside firefoxProfile.
        QFile host(home.filePath(".mozilla/native-messaging-hosts/roamling_browser_host.json"));
        ASSERT_TRUE(host.open(QIODevice::ReadOnly));
        EXPECT_EQ(host.readAll(), FirefoxHostManifest(files.host));
    }
}

TEST(ChromiumProfile, aCrashedExitIsMarkedCleanAndTheRestKept) {
    BrowserHome home;
    const QString profile = home.filePath("profile");
    QDir().mkpath(profile + "/Default");
    QFile prefs(profile + "/Default/Preferences");
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"({"profile":{"exit_type":"Crashed","exited_cleanly":false,"name":"Me"},"other":1})");
    // QFile buffers what is written, and MarkChromiumExitClean opens the file by its path, so the
    // text must be on disk before the call.
    prefs.close();
    ASSERT_TRUE(MarkChromiumExitClean(profile));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(prefs.readAll()).object();
    EXPECT_EQ(root.value("profile").toObject().value("exit_type").toString(), "Normal");
    EXPECT_TRUE(root.value("profile").toObject().value("exited_cleanly").toBool());
    // The name sits beside the two changed keys and "other" outside their object, so rewriting
    // either level from scratch would be noticed.
    EXPECT_EQ(root.value("profile").toObject().value("name").toString(), "Me");
    EXPECT_EQ(root.value("other").toInt(), 1);
    EXPECT_TRUE(MarkChromiumExitClean(home.filePath("new-profile"))) << "a new profile has nothing to mark";
    EXPECT_FALSE(QFile::exists(home.filePath("new-profile/Default/Preferences")));

    // Killed before its first Preferences were written: the clean exit alone.
    QDir().mkpath(home.filePath("young/Default"));
    // Here the Default folder exists without Preferences, and the file is created. In the case
    // above the folder itself was absent, and nothing was written.
    ASSERT_TRUE(MarkChromiumExitClean(home.filePath("young")));
    QFile young(home.filePath("young/Default/Preferences"));
    ASSERT_TRUE(young.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(young.readAll()).object().value("profile").toObject().value("exit_type"),
              "Normal");
}
