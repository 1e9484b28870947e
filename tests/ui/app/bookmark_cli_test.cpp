// The real roamling binary's bookmark options: no display, no browser, status codes and one line per link.
#include "folders/bookmark_file.h"
#include "runtime_dir.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"
#include "ui/platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace {

// ROAMLING_BINARY_DIR and ROAMLING_TEST_DATA have to expand to string literals: the compiler joins
// them to the text that follows, and QStringLiteral accepts nothing else. The tests therefore
// start the binary of the build they belong to, whatever the working directory is.
const QString Binary = QStringLiteral(ROAMLING_BINARY_DIR "/src/app/roamling");
const QString Fixtures = QStringLiteral(ROAMLING_TEST_DATA "/bookmarks/");

std::string folderOf(const char* section, int links) {
    std::string text = std::string("[") + section + "]\nLinks= " + std::to_string(links) + "\n";
    for (int k = 1; k <= links; ++k)
        text +=
            "Link " + std::to_string(k) + "=L" + std::to_string(k) + ",http://l" + std::to_string(k) + ".example/\n";
    return text;
}

class BookmarkCliTest : public ::testing::Test {
protected:
    // A status of -1 means the binary did not end by itself, so a crash can't be mistaken for one
    // of the exit codes 0, 1 or 2 that the tests expect.
    struct Run {
        int status = -1;
        QString out;
        QString err;
    };

    // Runs the binary with no display at all: an answer that needed one would fail to start. input, when given,
    // is its standard input.
    Run run(const QStringList& args, const QByteArray* input = nullptr) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These three variables point the binary at this test's own directories, so the settings
        // and the runtime directory of whoever runs the tests stay out of it.
        env.insert(QStringLiteral("ROAMLING_WINDIR"), QString::fromStdString(win.path()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
        env.insert(QStringLiteral("HOME"), scratch.path());
        // The environment starts as a copy of the caller's, so the display variables have to be
        // taken out again. With XDG_CONFIG_HOME gone too, the XDG default below HOME applies,
        // which is the scratch directory.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
            env.remove(QLatin1String(name));
        process.setProcessEnvironment(env);
        process.start(Binary, args);
        // Closing the channel is what gives the binary the end of its input; without it a read to
        // the end would wait until the timeout. A pointer to an empty array still counts as input
        // and means an immediate end of file, while null leaves the channel open.
        if (input) {
            process.write(*input);
            process.closeWriteChannel();
        }
        // Served on the event loop, so an agent of this process can answer the binary.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    QString scratchFile(const QString& name) const { return scratch.filePath(name); }

    // GoogleTest builds a new fixture for each test, so settings carry over between the runs
    // inside one test but not from one test to the next.
    TempWinDir win;
    TempRuntimeDir runtime;
    QTemporaryDir scratch;
};

TEST_F(BookmarkCliTest, usageErrors_status2_withTheUsage_andTouchNothing) {
    win.write("[Room 1]\nLinks= 1\nLink 1=A,http://a.example/\n");
    const std::string before = win.read();
    const QString f = Fixtures + QStringLiteral("chromium.html");
    // In order: an import without --room, a room number out of range, --room without its value, an
    // unknown option, an export without a file, an export with --room, both actions at once, and
    // --from without an import.
    const QList<QStringList> cases = {
        {QStringLiteral("--import-bookmarks"), f},
        {QStringLiteral("--import-bookmarks"), f, QStringLiteral("--room"), QStringLiteral("3")},
        {QStringLiteral("--import-bookmarks"), f, QStringLiteral("--room")},
        {QStringLiteral("--import-bookmarks"), f, QStringLiteral("--room=1"), QStringLiteral("--bogus")},
        {QStringLiteral("--export-bookmarks")},
        {QStringLiteral("--export-bookmarks"), scratchFile("x.html"), QStringLiteral("--room"), QStringLiteral("1")},
        {QStringLiteral("--export-bookmarks"), scratchFile("x.html"), QStringLiteral("--import-bookmarks"), f},
        {QStringLiteral("--from"), QStringLiteral("Work"), QStringLiteral("--room"), QStringLiteral("1")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Run r = run(args);
        // Status 2 is kept for a wrong command line; a correct one that could not be carried out
        // gives 1, as the tests below expect.
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("roamling: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: roamling ")));
        EXPECT_TRUE(r.err.contains(QStringLiteral("roamling --export-bookmarks FILE")));
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Checked once after the loop, since a change made by any of the cases would still show here.
    // Two of them name x.html as the export target, so the file must not exist either.
    EXPECT_EQ(win.read(), before);
    EXPECT_FALSE(QFile::exists(scratchFile("x.html")));
}

TEST_F(BookmarkCliTest, export_writesBothFolders_orSaysWhyNot) {
    // The first comma of an entry ends the name, so a comma inside a name is stored as U+201A, the
    // bytes E2 80 9A. The address comes last and keeps its own comma, as in "a,b".
    win.write("[Rooms]\nRoom 2=Work\n[Room 1]\nLinks= 1\nLink 1=Hello\xE2\x80\x9A World,http://c.example/a,b\n");
    const QString out = scratchFile(QStringLiteral("out.html"));
    const Run ok = run({QStringLiteral("--export-bookmarks"), out});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.isEmpty());
    std::ifstream in(out.toStdString(), std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading the export back with the program's own parser checks the content without tying the
    // test to the exact HTML.
    const BookmarkFile file = ParseBookmarkFile(written);
    ASSERT_EQ(file.folders.size(), 2u);
    // Room 1 has no entry under [Rooms], so it goes out under a default name, which has two
    // spaces. Room 2 has a name but no links, and is still exported as an empty folder.
    EXPECT_EQ(file.folders[0].name, "Room  1");
    EXPECT_EQ(file.folders[1].name, "Work");
    ASSERT_EQ(file.links.size(), 1u);
    EXPECT_EQ(file.links[0].name, "Hello, World");
    EXPECT_EQ(file.links[0].url, "http://c.example/a,b");

    // The parent directories don't exist, so the file can't be created. The command line itself is
    // correct, hence status 1 and not 2.
    const Run bad = run({QStringLiteral("--export-bookmarks"), scratchFile(QStringLiteral("missing/dir/out.html"))});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("roamling: cannot write "))) << bad.err.toStdString();
}

// An export of a settings file it cannot read would be an empty file claimed as written.
TEST_F(BookmarkCliTest, export_settingsFileUnreadable_exitsOneWithTheReasonAndWritesNothing) {
    const QString out = scratchFile(QStringLiteral("out.html"));
    // Each case puts something in place of the settings file and names the words that the error
    // must give as the reason.
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"directory", [&] { std::filesystem::create_directory(win.file()); }, "not a regular file"},
        {"missing", [] {}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        // Clears the file or directory left at this path, and doesn't throw when there is nothing.
        // For the "missing" case this is the whole preparation, so its make does nothing.
        std::filesystem::remove_all(win.file());
        c.make();
        const Run r = run({QStringLiteral("--export-bookmarks"), out});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("roamling: cannot read the settings file ")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
}

// The folder is stored in one atomic write: killed at any moment, an import leaves the old folder or the new one,
// never a count whose links are missing.
TEST_F(BookmarkCliTest, import_killedAtAnyMoment_leavesTheCountAndItsLinksTogether) {
    // Far more links than a folder takes, so that the import has real work to do while the kill is
    // on its way.
    std::string bookmarks = "<DL><p>\n";
    for (int k = 0; k < 3000; ++k)
        bookmarks += "<DT><A HREF=\"http://k" + std::to_string(k) + ".example/\">K" + std::to_string(k) + "</A>\n";
    const QString file = scratchFile(QStringLiteral("many.html"));
    std::ofstream(file.toStdString(), std::ios::binary) << bookmarks + "</DL>\n";
    // The fixed seed repeats the same series of delays on each run of the test, though where in
    // the import a kill lands still depends on the machine.
    std::mt19937 random(19);
    int completed = 0;
    for (int round = 0; round < 30; ++round) {
        // Each round starts again from one link, otherwise a completed import would leave the
        // folder full and later rounds would have nothing to store.
        win.write("[ZOP]\nMyName=Bob\n" + folderOf("Room 1", 1));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROAMLING_WINDIR"), QString::fromStdString(win.path()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
        process.setProcessEnvironment(env);
        process.start(Binary,
                      {QStringLiteral("--import-bookmarks"), file, QStringLiteral("--room"), QStringLiteral("1")});
        ASSERT_TRUE(process.waitForStarted(5000));
        const auto pid = static_cast<pid_t>(process.processId());
        // A pid of 0 would make kill() signal the test's own process group, so the test stops here
        // unless there is a real child.
        ASSERT_GT(pid, 0);
        usleep(useconds_t(std::uniform_int_distribution<int>(0, 60000)(random)));
        // Not reaped yet (no event loop has run), so the pid is still the child's even when it has ended.
        ::kill(pid, SIGKILL);
        process.waitForFinished(5000);
        // Counts the rounds in which the import ended before the signal came. The number depends
        // on timing, so it is only recorded with the result and not checked.
        completed += process.exitStatus() == QProcess::NormalExit;
        const int count = ReadIniInt(SettingsFile, "Room 1", "Links");
        // The old folder has 1 link and the new one 20, the most a folder holds: the old link and
        // the first 19 of the 3000. Any other count would be a half-finished import.
        ASSERT_TRUE(count == 1 || count == 20) << "round " << round << ": " << count;
        for (int k = 1; k <= count; ++k)
            ASSERT_NE(ReadIniString(SettingsFile, "Room 1", "Link" + NumberText(k)), "") << "round " << round;
        // The other direction: no link may lie beyond the count. With a count of 1, a second link
        // would mean that links were stored before the count.
        EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link" + NumberText(count + 1)), "") << "round " << round;
    }
    RecordProperty("completed", completed);
}

TEST_F(BookmarkCliTest, import_oneLinePerLink_statusByWhatCouldBeRead) {
    // 18 links leave room for exactly two more, so the two additions below fill the folder to its
    // 20.
    std::string folder = folderOf("Room 2", 18);
    folder.replace(folder.find("http://l18.example/"), 19, "http://c.example/");
    win.write(folder);
    const Run r = run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("chromium.html"),
                       QStringLiteral("--room"), QStringLiteral("2")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // One line per bookmark in the order of the file, with the name in its stored form, so the
    // comma after Jerry shows as U+201A. Skipped links don't change the status: the file was read,
    // so it is 0.
    EXPECT_EQ(r.out.toStdString(), "added: Tom & Jerry\u201A \"the\" <show> '99 <http://a.example/?x=1&y=2>\n"
                                   "added: Café <http://b.example/caf%C3%A9?q=%22x%22%3C%3E>\n"
                                   "skipped: javascript:alert(1) <javascript:alert(1)> (not a web link)\n"
                                   "skipped: C <http://c.example/> (already in the folder)\n");
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // Relies on the run before having filled the folder. Both links are refused for lack of space,
    // yet the status stays 0. This run also covers the --room=2 spelling, with an equals sign.
    const Run full = run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("oneline.html"),
                          QStringLiteral("--room=2"), QStringLiteral("--from"), QStringLiteral("Outer")});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.out.toStdString(), "skipped: In <http://in.example/> (the folder is full)\n"
                                      "skipped: Out <http://out.example/> (the folder is full)\n");

    const Run missing = run({QStringLiteral("--import-bookmarks"), scratchFile(QStringLiteral("none.html")),
                             QStringLiteral("--room"), QStringLiteral("1")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("roamling: cannot read "))) << missing.err.toStdString();

    // The file can be read and holds links, but none of its folders has the name asked for, which
    // is an error and not an import of nothing.
    const Run noFolder = run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("oneline.html"),
                              QStringLiteral("--room"), QStringLiteral("1"), QStringLiteral("--from=Nowhere")});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, QStringLiteral("roamling: ") + Fixtures +
                                QStringLiteral("oneline.html holds no folder named \"Nowhere\"\n"));
}

// "-" is the usual stand-in for the standard streams; a file that holds no link is said to, not taken as read.
TEST_F(BookmarkCliTest, dash_isStandardOutputAndInput_aFileWithoutLinksIsStatus1) {
    win.write("[Rooms]\nRoom 1=Work\n[Room 1]\nLinks= 1\nLink 1=A,http://a.example/\n");
    const Run out = run({QStringLiteral("--export-bookmarks"), QStringLiteral("-")});
    EXPECT_EQ(out.status, 0) << out.err.toStdString();
    // The binary inherits the test's working directory, so a dash taken for a file name would have
    // left a file here.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("-"))));
    const BookmarkFile exported = ParseBookmarkFile(out.out.toStdString());
    ASSERT_EQ(exported.links.size(), 1u) << out.out.toStdString();
    EXPECT_EQ(exported.links[0].url, "http://a.example/");

    QFile fixture(Fixtures + QStringLiteral("oneline.html"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bookmarks = fixture.readAll();
    const Run in = run({QStringLiteral("--import-bookmarks"), QStringLiteral("-"), QStringLiteral("--room"),
                        QStringLiteral("2"), QStringLiteral("--from"), QStringLiteral("Outer")},
                       &bookmarks);
    EXPECT_EQ(in.status, 0) << in.err.toStdString();
    EXPECT_EQ(in.out.toStdString(), "added: In <http://in.example/>\nadded: Out <http://out.example/>\n");

    // Taken after the successful import into room 2, so the comparison at the end covers only the
    // runs that find no links.
    const std::string before = win.read();
    const QString notes = scratchFile(QStringLiteral("notes.txt"));
    {
        // The block closes the file, which flushes the text to disk before the binary reads it.
        QFile text(notes);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Just some notes, <b>no</b> bookmarks.\n");
    }
    const QByteArray empty;
    struct Case {
        QString file;
        const QByteArray* input;
        QString named;
    };
    // Standard input has no file name, so the message has to name it in words; a file is named by
    // the path as it was given.
    for (const Case& c : {Case{notes, nullptr, notes}, Case{QStringLiteral("-"), &empty, "standard input"}}) {
        const Run none = run({QStringLiteral("--import-bookmarks"), c.file, QStringLiteral("--room"), "1"}, c.input);
        EXPECT_EQ(none.status, 1) << c.named.toStdString();
        EXPECT_EQ(none.err, "roamling: no links found in " + c.named + "\n");
        EXPECT_TRUE(none.out.isEmpty());
    }
    EXPECT_EQ(win.read(), before);
}

TEST_F(BookmarkCliTest, import_readOnlySettings_saysNotStored_status1) {
    win.write("[Room 1]\nLinks= 0\n");
    // The owner can still read the file, so the import gets as far as storing the link and fails
    // only there.
    QFile::setPermissions(QString::fromStdString(win.file()), QFileDevice::ReadOwner);
    const Run r = run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("latin1.html"),
                       QStringLiteral("--room"), QStringLiteral("1")});
    EXPECT_EQ(r.status, 1);
    // The link is reported on standard output as not stored instead of added, while the reason
    // goes to standard error.
    EXPECT_EQ(r.out, QStringLiteral("not stored: Café Müller © <http://cafe.example/>\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("could not be written"))) << r.err.toStdString();
}

TEST_F(BookmarkCliTest, import_tellsTheRunningAgentOnceLinksWereAdded) {
    win.write("[ZOP]\nMyName=Bob\n");
    // This test process plays the running agent for the same settings file that the binary uses.
    // It has to hold the primary role before the binary starts, or there would be nobody to tell.
    SingleInstance agent(QString::fromStdString(win.file()));
    ASSERT_EQ(agent.claim(), SingleInstance::Role::Primary);
    int told = 0;
    QObject::connect(&agent, &SingleInstance::foldersChanged, [&] { ++told; });

    const Run r = run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("latin1.html"),
                       QStringLiteral("--room"), QStringLiteral("1")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The signal is delivered while run() serves the event loop, so the count is already up to
    // date when it returns.
    EXPECT_EQ(told, 1);
    // Nothing new: nothing to tell.
    run({QStringLiteral("--import-bookmarks"), Fixtures + QStringLiteral("latin1.html"), QStringLiteral("--room"),
         QStringLiteral("1")});
    EXPECT_EQ(told, 1);
}

} // namespace
