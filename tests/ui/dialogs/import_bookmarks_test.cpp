// The import dialog over a hostile file: rows stay short whatever the file's nesting and names.
#include "folders/bookmark_file.h"
#include "hostile_bookmarks.h"
#include "ui/dialogs/import_bookmarks.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace {

TEST(ImportBookmarksDialog, hostileFile_rowsBoundedAndTheDeepestFolderStillChoosable) {
    const HostileBookmarkShape shape;
    const BookmarkFile file = ParseBookmarkFile(HostileBookmarkFile(shape));
    ImportBookmarks dialog(file, QStringLiteral("hostile.html"), {QStringLiteral("A"), QStringLiteral("B")}, 0);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("SourceList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), shape.depth + 2);
    qsizetype longest = 0;
    for (int row = 0; row < list->count(); ++row)
        longest = std::max(longest, list->item(row)->text().size());
    // The indent of the deepest level, the longest name a record stores and the count.
    EXPECT_LE(longest, 2 * MaxBookmarkDepth + qsizetype(MaxBookmarkName) + 16);
    list->setCurrentRow(list->count() - 1);
    EXPECT_EQ(dialog.chosenLinks().size(), file.links.size());
}

} // namespace
