// The folder lists' context menu: a whole folder as background tabs, bookmark files in and out.
#include "zop_form.h"

#include "folders/bookmark_import.h"
#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "settings/url_scheme.h"
#include "ui/dialogs/import_bookmarks.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/message_box.h"
#include "ui/platform/topmost.h"
#include "ui/widgets/twips.h"

#include <QDir>
#include <QTabWidget>

namespace {

const QString BookmarkFilter = QStringLiteral("Bookmark files (*.html *.htm);;All files (*)");
// How many skipped links one message lists by name; the rest are counted.
constexpr int ListedSkips = 10;

QString links(qsizetype n) {
    return n == 1 ? QStringLiteral("1 link") : QStringLiteral("%1 links").arg(n);
}

QString importSummary(const std::vector<ImportedLink>& results, const QString& caption) {
    qsizetype added = 0;
    QStringList skipped;
    for (const ImportedLink& r : results) {
        if (r.outcome == ImportedLink::Outcome::Added) {
            ++added;
            continue;
        }
        skipped << QStringLiteral("%1 <%2>: %3")
                       .arg(QString::fromStdString(r.name), QString::fromStdString(r.url),
                            QString::fromStdString(ImportReason(r.outcome)));
    }
    QString text = QStringLiteral("%1 added to \"%2\".").arg(links(added), caption);
    if (skipped.isEmpty())
        return text;
    text += QStringLiteral("\r%1 skipped:").arg(links(skipped.size()));
    for (qsizetype i = 0; i < skipped.size() && i < ListedSkips; ++i)
        text += QLatin1Char('\r') + skipped[i];
    if (skipped.size() > ListedSkips)
        text += QStringLiteral("\rand %1 more.").arg(skipped.size() - ListedSkips);
    return text;
}

} // namespace

void ZopForm::OpenAll_Click(int Index) {
    // A browser that has gone is started with the pages, as a single link would be.
    if (Index < 0 || Index >= FolderCount || !m_transport)
        return;
    QStringList urls;
    // Read afresh, as a double click does.
    for (const std::string& record : ReadFolderRecords(Index + 1)) {
        const std::string url = LinkRecord::url(record);
        if (IsPageLink(url))
            urls << QString::fromStdString(url);
    }
    if (!urls.isEmpty())
        m_transport->openInBackground(urls);
}

void ZopForm::ImportBookmarks_Click(int Index) {
    if (Index < 0 || Index >= FolderCount)
        return;
    setTopmost(this, false);
    const QString path = FileDialog::openFileName(this, QStringLiteral("Import Bookmarks"), BookmarkFilter);
    setTopmost(this, true);
    if (path.isEmpty())
        return;
    BookmarkFile file;
    std::string error;
    if (!ReadBookmarkFileAt(path.toStdString(), file, error)) {
        MessageBox::inform(
            this,
            QStringLiteral("Sorry, the file could not be read:\r%1\r%2").arg(path, QString::fromStdString(error)));
        return;
    }
    if (file.links.empty()) {
        MessageBox::inform(this, QStringLiteral("There are no links in this file:\r%1").arg(path));
        return;
    }
    QStringList captions;
    for (int n = 1; n <= FolderCount; ++n)
        captions << m_zopRooms->tabText(n - 1);
    ImportBookmarks dialog(file, path, captions, Index, this);
    if (showModal(&dialog, QPoint(toTwips(x()) + 500, toTwips(y()) + 100)) != QDialog::Accepted)
        return;
    const int n = dialog.targetFolder();
    const auto results = ImportBookmarkLinks(n, dialog.chosenLinks());
    showFolder(n, ReadFolderRecords(n));
    MessageBox::inform(this, importSummary(results, captions[n - 1]));
}

void ZopForm::ExportBookmarks_Click() {
    setTopmost(this, false);
    const QString path =
        FileDialog::saveFileName(this, QStringLiteral("Export Bookmarks"),
                                 QDir::home().filePath(QStringLiteral("roamling-bookmarks.html")), BookmarkFilter);
    setTopmost(this, true);
    if (path.isEmpty())
        return;
    std::string error;
    if (!ExportFoldersTo(path.toStdString(), error)) {
        MessageBox::inform(this, QStringLiteral("Sorry, the bookmarks could not be written:\r%1\r%2")
                                     .arg(path, QString::fromStdString(error)));
        return;
    }
    MessageBox::inform(this, QStringLiteral("Both folders were exported to:\r%1").arg(path));
}

void ZopForm::foldersChangedOutside() {
    for (int n = 1; n <= FolderCount; ++n)
        showFolder(n, ReadFolderRecords(n));
}
