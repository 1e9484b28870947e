// A file written whole or not at all: what the folder holds afterwards, for each way the write can go.
#include "ui/platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A table of cases drives one parameterised test. Each case fills an empty temporary folder
// through its own callback, makes a single WriteWholeFile call there, then compares the returned
// result and the folder with what the case expects. writeFile and readFile go through plain QFile,
// so the setup and the check don't depend on the code under test. The failure cases put something
// in the way first and then read that obstacle back, to show that the failed write left it intact.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty file gives an engaged optional holding no bytes, while a path that can't be opened
// gives nullopt, so the empty-content case can't pass on a file that was never created.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

struct WholeFileCase {
    const char* name;
    std::function<bool(const QDir&)> before; // what the folder holds before the write
    const char* path;                        // the file written, inside the folder
    QByteArray content;
    WholeFileWrite::Failure failure;
    // Relative to the folder like path, but it differs from path where the write must fail:
    // writing "a/page.html" is checked by reading "a", the file that blocks it.
    const char* check;                    // a file read afterwards
    std::optional<QByteArray> checkHolds; // what it holds then (nullopt: not a readable file)
    QStringList entries;                  // the folder's own entries afterwards: nothing left beside
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WholeFileCase; failures then show the case's name instead of a dump of its bytes.
void PrintTo(const WholeFileCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeFileTest : public testing::TestWithParam<WholeFileCase> {};

TEST_P(WholeFileTest, writesTheFileWholeOrLeavesItAsItWas) {
    const WholeFileCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // Stops the case if its setup failed, since the expectations below would then describe a
    // different starting state.
    ASSERT_TRUE(c.before(dir));

    const WholeFileWrite written = WriteWholeFile(dir.filePath(QString::fromLatin1(c.path)), c.content);

    EXPECT_EQ(written.failure, c.failure);
    EXPECT_EQ(bool(written), c.failure == WholeFileWrite::Failure::None);
    // The error text must be there for a File failure and empty otherwise, so a Folder failure
    // carries no text.
    EXPECT_EQ(written.error.isEmpty(), c.failure != WholeFileWrite::Failure::File) << written.error.toStdString();
    EXPECT_EQ(readFile(dir.filePath(QString::fromLatin1(c.check))), c.checkHolds);
    // Hidden entries are listed too, so a leftover dot-file would show. The listing doesn't
    // descend: "a/b/page.html" appears just as "a".
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), c.entries);
}

const auto nothing = [](const QDir&) { return true; };

// The last argument turns each case's name into the test's name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileTest,
    testing::Values(WholeFileCase{"aNewFileInFoldersNotYetMade",
                                  nothing,
                                  "a/b/page.html",
                                  "<p>new</p>",
                                  WholeFileWrite::Failure::None,
                                  "a/b/page.html",
                                  QByteArray("<p>new</p>"),
                                  {"a"}},
                    WholeFileCase{"anOldFileReplacedWhole_noneOfItsLongerTextLeft",
                                  [](const QDir& d) {
                                      // These 28 bytes against the 3 of "new" expose an overwrite
                                      // without truncation, which would leave 25 old bytes behind.
                                      return writeFile(d.filePath("page.html"), "old, and longer than the new");
                                  },
                                  "page.html",
                                  "new",
                                  WholeFileWrite::Failure::None,
                                  "page.html",
                                  QByteArray("new"),
                                  {"page.html"}},
                    WholeFileCase{"emptyContent_anEmptyFile",
                                  nothing,
                                  "empty",
                                  "",
                                  WholeFileWrite::Failure::None,
                                  "empty",
                                  QByteArray(""),
                                  {"empty"}},
                    WholeFileCase{"aFileWhereTheFolderWouldBe_theFolderFails",
                                  [](const QDir& d) { return writeFile(d.filePath("a"), "in the way"); },
                                  "a/page.html",
                                  "new",
                                  WholeFileWrite::Failure::Folder,
                                  "a",
                                  QByteArray("in the way"),
                                  {"a"}},
                    WholeFileCase{"aFolderWhereTheFileWouldBe_theFileFailsWithItsReason",
                                  [](const QDir& d) {
                                      // mkpath makes page.html itself a folder, and the file
                                      // placed deeper inside shows that its contents survive.
                                      return d.mkpath("page.html/inside") &&
                                             writeFile(d.filePath("page.html/inside/x"), "kept");
                                  },
                                  "page.html",
                                  "new",
                                  WholeFileWrite::Failure::File,
                                  "page.html/inside/x",
                                  QByteArray("kept"),
                                  {"page.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
