// The per-user install of the browser link: which browsers are found, what is written where, and that remove takes
// away exactly that.
#include "browser/extension_install.h"
#include "extension_pieces.h"
#include "scoped_env.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Names the entry file below External Extensions and the origin in the Chromium host manifest;
// SetUp ties it to the id the code itself uses.
const QString Id = QStringLiteral("dnljkdeijkcbfgaicjbhciflbgnicnmf");

// Keeps programs, home and system extensions below one temporary folder and hands them over
// through places, so browsers installed on the machine running the tests are neither found nor
// changed. Each test starts with an empty home and adds the folders or programs it needs.
class ExtensionInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The pieces must be on disk before FindExtensionFiles looks for them. The version given
        // here comes back as external_version in the Chromium entry.
        ASSERT_TRUE(LayOutExtensionPieces(path("app"), false, "2.3.4"));
        files = FindExtensionFiles(path("app"));
        ASSERT_TRUE(files.complete());
        // Ties the id worked out from the manifest's key to the constant, so that a change to one
        // without the other stops here.
        ASSERT_EQ(files.chromiumId, QString::fromLatin1(ChromiumExtensionId));
        places.home = path("home");
        places.configHome = path("home/.config");
        // The folder is named but not created, since an existing browser folder below it is one of
        // the signs by which a browser is found.
        places.searchPath = {path("bin")};
        places.firefoxSystemExtensions = {path("system/extensions")};
        QDir().mkpath(places.home);
    }
    QString path(const QString& name) const { return root.filePath(name); }
    QString home(const QString& name) const { return path("home/" + name); }
    // The ASSERT returns from this helper alone, so a stub that could not be written marks the
    // test as failed without ending it.
    void program(const QString& name) const { ASSERT_TRUE(WriteTestFile(path("bin/" + name), "#!/bin/sh\n", true)); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An unreadable
    // or broken file gives an empty object, so the caller's comparison fails as well, with the
    // file's name already reported.
    static QJsonObject json(const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << file.toStdString();
        return doc.object();
    }
    // Every file below home, relative to it.
    QStringList homeFiles() const {
        QStringList out;
        // Hidden is needed to get into .config and .mozilla at all; without it the list would stay
        // empty and the checks that nothing was written would prove nothing.
        QDirIterator it(places.home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(places.home).relativeFilePath(it.next());
        // The iterator promises no order. Sorting is by character code, so BraveSoftware comes
        // before chromium.
        out.sort();
        return out;
    }

    QTemporaryDir root;
    ExtensionFiles files;
    ExtensionInstallPlaces places;
};

TEST_F(ExtensionInstallTest, browsersFoundByTheirFolderOrProgram_getTheirFilesAndNothingElse) {
    // Each browser is given a single sign: Chromium a folder without a program, Brave a program
    // without a folder. Either has to be enough.
    QDir().mkpath(home(".config/chromium/Default"));
    program("brave-browser");
    // Firefox ESR's profiles under ~/.config/mozilla; its host manifest still goes to ~/.mozilla.
    QDir().mkpath(home(".config/mozilla/firefox"));

    const ExtensionInstallResult result = InstallBrowserExtension(files, places);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.names(), (QStringList{"Chromium", "Brave", "Firefox"}));
    // Two files for each of the two Chromium browsers and one for Firefox make five. The whole
    // list is compared, so a stray file fails too.
    EXPECT_EQ(homeFiles(), (QStringList{
                               ".config/BraveSoftware/Brave-Browser/External Extensions/" + Id + ".json",
                               ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/roamling_browser_host.json",
                               ".config/chromium/External Extensions/" + Id + ".json",
                               ".config/chromium/NativeMessagingHosts/roamling_browser_host.json",
                               ".mozilla/native-messaging-hosts/roamling_browser_host.json",
                           }));
    for (const BrowserSetup& setup : result.browsers) {
        for (const QString& file : setup.files)
            EXPECT_TRUE(QFileInfo(file).isAbsolute() && QFileInfo::exists(file)) << file.toStdString();
    }

    const QJsonObject entry = json(home(".config/chromium/External Extensions/" + Id + ".json"));
    // Comparing the whole object also rules out extra keys. Chromium expects external_version to
    // match the version inside the packed file.
    EXPECT_EQ(entry, (QJsonObject{{"external_crx", path("app/browser-extension/roamling.crx")},
                                  {"external_version", "2.3.4"}}));
    const QJsonObject chromiumHost = json(home(".config/chromium/NativeMessagingHosts/roamling_browser_host.json"));
    EXPECT_EQ(chromiumHost.value("path").toString(), path("app/roamling-browser-host"));
    EXPECT_EQ(chromiumHost.value("allowed_origins").toArray(), QJsonArray{"chrome-extension://" + Id + "/"});
    const QJsonObject firefoxHost = json(home(".mozilla/native-messaging-hosts/roamling_browser_host.json"));
    EXPECT_EQ(firefoxHost.value("path").toString(), path("app/roamling-browser-host"));
    EXPECT_EQ(firefoxHost.value("allowed_extensions").toArray(), QJsonArray{"browser-link@roamling.example"});
}

TEST_F(ExtensionInstallTest, firefoxWithoutTheSystemExtension_isToldWhereItComesFrom) {
    program("firefox-esr");
    bool missing = false;
    // Installs afresh on each call, returns the notes and leaves the other finding in missing. The
    // second call therefore also runs over the files of the first, which must not count as a
    // failure.
    auto firefoxNotes = [&] {
        const ExtensionInstallResult result = InstallBrowserExtension(files, places);
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(result.names(), QStringList{"Firefox"});
        // EXPECT does not stop the lambda, so an empty list has to be caught before front() is
        // used, here and in the return below.
        missing = !result.browsers.empty() && result.browsers.front().extensionMissing;
        return result.browsers.empty() ? QString() : result.browsers.front().notes.join('\n');
    };
    const QString notes = firefoxNotes();
    // A missing extension is reported beside a successful result: the host manifest is in place,
    // and the extension itself comes from elsewhere.
    EXPECT_TRUE(missing);
    EXPECT_TRUE(notes.contains("no Roamling extension yet")) << notes.toStdString();
    EXPECT_TRUE(notes.contains("roamling package"));
    EXPECT_TRUE(notes.contains("signed"));

    ASSERT_TRUE(WriteTestFile(path("system/extensions/browser-link@roamling.example.xpi"), "PK"));
    // The xpi in the system folder is the one thing that changed, so the different notes come from
    // it.
    const QString present = firefoxNotes();
    EXPECT_FALSE(missing);
    EXPECT_FALSE(present.contains("no Roamling extension")) << present.toStdString();
    EXPECT_TRUE(present.contains("restart"));
}

TEST_F(ExtensionInstallTest, failures_nameTheReasonAndFailTheResult) {
    // No browser at all.
    ExtensionInstallResult result = InstallBrowserExtension(files, places);
    // The steps of this test build on each other: programs added for one stay for the next, so
    // Chromium and Firefox are both present by the end.
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.startsWith("no browser found")) << result.error.toStdString();
    EXPECT_TRUE(homeFiles().isEmpty());

    // No host: nothing is written, whatever browsers there are.
    program("chromium");
    ExtensionFiles noHost = files;
    // Works on a copy, as files is needed whole again further down.
    noHost.host.clear();
    result = InstallBrowserExtension(noHost, places);
    EXPECT_FALSE(result.ok());
    // The host is needed by both families, so its absence is an error of the whole result and not
    // of one browser.
    EXPECT_TRUE(result.error.contains("roamling-browser-host"));
    EXPECT_TRUE(homeFiles().isEmpty());

    // No packed extension: Chromium fails, Firefox is still set up.
    program("firefox");
    ExtensionFiles noCrx = files;
    noCrx.crx.clear();
    result = InstallBrowserExtension(noCrx, places);
    EXPECT_FALSE(result.ok());
    // names() leaves out the browser that failed, while browsers still holds it: front() below is
    // Chromium with its error.
    EXPECT_EQ(result.names(), QStringList{"Firefox"});
    EXPECT_TRUE(result.browsers.front().error.contains("roamling.crx"));
    // Chromium does not get its host manifest either, so a failed browser is not left half set up.
    EXPECT_EQ(homeFiles(), QStringList{".mozilla/native-messaging-hosts/roamling_browser_host.json"});

    // A file that cannot be written: a plain file where its folder must go.
    ASSERT_TRUE(WriteTestFile(home(".config/chromium/NativeMessagingHosts"), "x"));
    // With a file in the folder's place the write fails even for root, whom missing permissions
    // would not stop.
    result = InstallBrowserExtension(files, places);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.browsers.front().error.startsWith("cannot write"))
        << result.browsers.front().error.toStdString();
}

TEST_F(ExtensionInstallTest, remove_takesExactlyWhatInstallWrote) {
    QDir().mkpath(home(".config/google-chrome"));
    QDir().mkpath(home(".mozilla/firefox"));
    // Files of others in the very folders the install writes to. They are listed in sorted order
    // because the list is later compared directly with homeFiles().
    const QStringList before{".config/google-chrome/External Extensions/other.json",
                             ".config/google-chrome/NativeMessagingHosts/other_host.json", ".mozilla/firefox/x.js"};
    for (const QString& file : before)
        ASSERT_TRUE(WriteTestFile(home(file), "{}"));
    ASSERT_TRUE(InstallBrowserExtension(files, places).ok());
    // Three more files: the extension entry and host manifest for Chrome, and the host manifest
    // for Firefox.
    ASSERT_EQ(homeFiles().size(), before.size() + 3);

    const ExtensionInstallResult removed = RemoveBrowserExtension(files, places);
    EXPECT_TRUE(removed.ok());
    // No program was added, so both browsers are found by their folders.
    EXPECT_EQ(removed.names(), (QStringList{"Google Chrome", "Firefox"}));
    EXPECT_EQ(removed.browsers.front().files.size(), 2);
    // The home must be back to the exact earlier list, which fails both for a file left behind and
    // for one of the others' taken along.
    EXPECT_EQ(homeFiles(), before);
    EXPECT_TRUE(QFileInfo(home(".config/google-chrome/External Extensions")).isDir()) << "folders stay";

    // Again, or with the pieces gone: nothing left to remove, and no failure.
    EXPECT_TRUE(RemoveBrowserExtension(ExtensionFiles{}, places).browsers.empty());
}

TEST(ExtensionInstallPlaces, configHomeFollowsXdgWhenAbsolute) {
    const ScopedEnv home("HOME", "/home/someone");
    {
        // Lives in a block of its own so that this value is gone before the relative one is set.
        const ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
        EXPECT_EQ(ExtensionInstallPlaces::current().configHome, "/elsewhere/config");
    }
    // The XDG rules say to ignore a relative path, so the folder falls back to .config below HOME.
    const ScopedEnv config("XDG_CONFIG_HOME", "relative");
    const ExtensionInstallPlaces places = ExtensionInstallPlaces::current();
    EXPECT_EQ(places.configHome, "/home/someone/.config");
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of stopping the program. The braces hold Firefox's own application id.
    EXPECT_EQ(places.firefoxSystemExtensions.value(0),
              "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}");
}

} // namespace
