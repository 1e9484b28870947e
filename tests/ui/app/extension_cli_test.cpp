// The real roamling binary's --browser-extension, copied beside a build tree's pieces and into an installation
// prefix: what it prints, what it writes for this user alone, and its exit status.
#include "extension_pieces.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only the source of a copy: each test runs the binary from its own temporary tree, because the
// extension's pieces are expected relative to where the program lies.
const QString Binary = QStringLiteral(ROAMLING_BINARY_DIR "/src/app/roamling");

// The status stays -1 when the program crashed, so that no expected exit code matches it.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// The parameter selects the layout around the program: true for an installation prefix, false for
// a build tree.
class ExtensionCliTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        const bool installed = GetParam();
        programDir = root.filePath(installed ? "usr/bin" : "build/src/app");
        ASSERT_TRUE(QDir().mkpath(programDir));
        ASSERT_TRUE(QFile::copy(Binary, programDir + "/roamling"));
        ASSERT_TRUE(LayOutExtensionPieces(programDir, installed));
        // Only home is created here. The bin and config directories don't exist yet, so a test
        // starts with no browser on the PATH.
        QDir().mkpath(root.filePath("home"));
    }

    Outcome run(const QStringList& args) const {
        QProcess process;
        // Starts empty instead of from the system's environment, so browsers installed on the
        // machine running the tests can't be found through its PATH.
        QProcessEnvironment env;
        env.insert("HOME", root.filePath("home"));
        env.insert("PATH", root.filePath("bin"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        process.setProcessEnvironment(env);
        process.start(programDir + "/roamling", args);
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    // Lists what the program left behind, relative to the root. A directory that doesn't exist
    // adds nothing, and the sorting is needed because QDirIterator promises no order.
    QStringList written() const {
        QStringList out;
        for (const char* dir : {"home", "config"}) {
            // Without QDir::Hidden the files below .mozilla would be missed.
            QDirIterator it(root.filePath(dir), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                out << QDir(root.path()).relativeFilePath(it.next());
        }
        out.sort();
        return out;
    }

    QTemporaryDir root;
    QString programDir;
};

TEST_P(ExtensionCliTest, installAndRemove_forTheBrowsersFound) {
    Outcome r = run({"--browser-extension", "install"});
    EXPECT_EQ(r.status, 1) << "no browser yet";
    EXPECT_TRUE(r.err.contains("no browser found")) << r.err.toStdString();
    EXPECT_TRUE(written().isEmpty());

    // A script named chromium on the PATH is enough for one browser to be found, and a profile
    // directory in the home for the other.
    ASSERT_TRUE(WriteTestFile(root.filePath("bin/chromium"), "#!/bin/sh\n", true));
    QDir().mkpath(root.filePath("home/.mozilla/firefox"));
    r = run({"--browser-extension", "install"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString entry = "config/chromium/External Extensions/dnljkdeijkcbfgaicjbhciflbgnicnmf.json";
    // Chromium gets two files and Firefox one, listed in sorted order.
    EXPECT_EQ(written(), (QStringList{entry, "config/chromium/NativeMessagingHosts/roamling_browser_host.json",
                                      "home/.mozilla/native-messaging-hosts/roamling_browser_host.json"}));
    for (const QString& file : written())
        EXPECT_TRUE(r.out.contains("wrote " + root.filePath(file))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("can't verify"));
    // The pieces of this very tree or prefix, by absolute path.
    QFile file(root.filePath(entry));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Broken JSON or a missing key gives an empty string here, which then fails the comparison
    // below instead of crashing.
    const QString crx = QJsonDocument::fromJson(file.readAll()).object().value("external_crx").toString();
    EXPECT_EQ(crx, GetParam() ? root.filePath("usr/share/roamling/roamling.crx")
                              : programDir + "/browser-extension/roamling.crx");

    r = run({"--browser-extension", "remove"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(written().isEmpty());
    // One line for each of the three files; the slash after "removed" shows that the paths are
    // absolute.
    EXPECT_EQ(r.out.count("  removed /"), 3) << r.out.toStdString();
    // Removing again is not an error: with nothing left to remove the status is still 0.
    r = run({"--browser-extension", "remove"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("Nothing to remove")) << r.out.toStdString();
}

TEST_P(ExtensionCliTest, usageErrors_exitWith2AndWriteNothing) {
    // With a browser to be found, an install carried out by mistake would leave files for the
    // check at the end to see.
    ASSERT_TRUE(WriteTestFile(root.filePath("bin/chromium"), "#!/bin/sh\n", true));
    // The action is missing, unknown, or given twice.
    for (const QStringList& args : {QStringList{"--browser-extension"}, QStringList{"--browser-extension", "add"},
                                    QStringList{"--browser-extension", "install", "--browser-extension", "remove"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage:"));
    }
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(run({"--help"}).out.contains("--browser-extension install"));
}

// Bool() runs each test once with false and once with true; the lambda puts the layout's name into
// the test's name.
INSTANTIATE_TEST_SUITE_P(BuildTreeAndPackage, ExtensionCliTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "installed" : "buildTree"; });

} // namespace
