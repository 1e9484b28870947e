/*
 * Checks how a browser executable is found, how extra flags are split and where the profile
 * directory goes. The search tests make small files in temporary directories and pass
 * FindBrowser() either a directory to search or the path of one file. The flag and profile tests
 * steer the code through environment variables, held by ScopedEnv objects for the length of a
 * block.
 */
#include "browser/browser_start.h"
#include "scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The ASSERT inside returns from this helper alone; the calling test goes on after a failure.
void makeFile(const QString& path, bool executable) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QFile::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        perms |= QFileDevice::ExeOwner;
    // Gives mode 0700 or 0600; without the owner's execute bit the file must not count as a
    // browser.
    file.setPermissions(perms);
}

TEST(FindBrowser, takesTheFirstExecutableOfTheListInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, bool>> files; // name, executable
        const char* expected;                            // "" for none
        BrowserKind kind;
    };
    // The first case creates firefox before chromium and still expects chromium, so the order is
    // that of the search, not of creation. NETSCAPE.EXE is found but has kind Other, while lynx
    // and opera are not found at all.
    const std::vector<Case> cases = {
        {"chromiumBeforeFirefox", {{"firefox", true}, {"chromium", true}}, "chromium", BrowserKind::Chromium},
        {"notExecutableSkipped",
         {{"chromium", false}, {"google-chrome", true}},
         "google-chrome",
         BrowserKind::Chromium},
        {"edge", {{"microsoft-edge", true}}, "microsoft-edge", BrowserKind::Chromium},
        {"brave", {{"brave-browser", true}}, "brave-browser", BrowserKind::Chromium},
        {"firefoxEsr", {{"firefox-esr", true}}, "firefox-esr", BrowserKind::Firefox},
        {"netscape", {{"NETSCAPE.EXE", true}}, "NETSCAPE.EXE", BrowserKind::Other},
        {"chromeExe", {{"chrome.exe", true}}, "chrome.exe", BrowserKind::Chromium},
        {"unknownNamesIgnored", {{"lynx", true}, {"opera", true}}, "", BrowserKind::Other},
        {"nothing", {}, "", BrowserKind::Other},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps one case's files out of the next.
        QTemporaryDir dir;
        for (const auto& [name, executable] : c.files)
            makeFile(dir.filePath(name), executable);
        const BrowserExecutable found = FindBrowser(dir.path());
        if (*c.expected == '\0') {
            EXPECT_TRUE(found.path.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(found.path, dir.filePath(c.expected)) << c.name;
        EXPECT_EQ(found.kind, c.kind) << c.name;
    }
}

TEST(FindBrowser, aValueNamingAnExecutableIsRunAsIs) {
    QTemporaryDir dir;
    makeFile(dir.filePath("my-browser"), true);
    makeFile(dir.filePath("chromium-wrapper"), true);
    makeFile(dir.filePath("plain.txt"), false);
    EXPECT_EQ(FindBrowser(dir.filePath("my-browser")).path, dir.filePath("my-browser"));
    // The kind follows the file name: my-browser matches no known name, chromium-wrapper counts as
    // Chromium.
    EXPECT_EQ(FindBrowser(dir.filePath("my-browser")).kind, BrowserKind::Other);
    EXPECT_EQ(FindBrowser(dir.filePath("chromium-wrapper")).kind, BrowserKind::Chromium);
    EXPECT_TRUE(FindBrowser(dir.filePath("plain.txt")).path.isEmpty());
    EXPECT_TRUE(FindBrowser(dir.filePath("missing")).path.isEmpty());
    EXPECT_TRUE(FindBrowser("").path.isEmpty());
    EXPECT_TRUE(FindBrowser("   ").path.isEmpty());
}

TEST(ExtraBrowserFlags, splitsOnBlanks) {
    {
        // Runs of spaces, the tab and the final newline separate without leaving empty entries;
        // the comma in 800,600 does not split.
        ScopedEnv env("ROAMLING_BROWSER_FLAGS", "  --headless\t--disable-gpu   --window-size=800,600 \n");
        EXPECT_EQ(ExtraBrowserFlags(), QStringList({"--headless", "--disable-gpu", "--window-size=800,600"}));
    }
    ScopedEnv empty("ROAMLING_BROWSER_FLAGS", "");
    EXPECT_TRUE(ExtraBrowserFlags().isEmpty());
}

TEST(BrowserProfileDir, isPrivateAndKeptPerKind) {
    QTemporaryDir home;
    // Moves the data directory into the temporary home, so the test leaves the real profile alone.
    ScopedEnv data("XDG_DATA_HOME", home.path().toStdString());
    const QString chromium = BrowserProfileDir(BrowserKind::Chromium);
    const QString firefox = BrowserProfileDir(BrowserKind::Firefox);
    ASSERT_FALSE(chromium.isEmpty());
    EXPECT_TRUE(chromium.startsWith(home.path()));
    EXPECT_TRUE(chromium.endsWith("/browser-profile"));
    EXPECT_NE(firefox, chromium);
    for (const QString& dir : {chromium, firefox}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type bits; 0700 leaves group and others no access.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir.toStdString();
    }
    // Kept between runs: asking again neither fails nor empties it.
    makeFile(chromium + "/Cookies", false);
    EXPECT_EQ(BrowserProfileDir(BrowserKind::Chromium), chromium);
    EXPECT_TRUE(QFile::exists(chromium + "/Cookies"));
}

} // namespace
