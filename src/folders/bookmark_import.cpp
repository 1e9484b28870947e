#include "bookmark_import.h"

#include "folder_store.h"
#include "link_record.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "settings/url_scheme.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <unordered_set>

namespace {

// Bookmark files of a few megabytes are large; anything far beyond is not one.
constexpr qint64 MaxFileBytes = qint64(64) * 1024 * 1024;

// IsOutsideLink for link after link of one file, which mostly share their scheme: asked once per run of links whose
// text up to the first ':' is the same, the part its answer depends on.
class OutsideLinks {
public:
    bool test(std::string_view url) {
        const std::size_t colon = url.find(':');
        if (colon == std::string_view::npos)
            return IsOutsideLink(url);
        const std::string_view scheme = url.substr(0, colon + 1);
        if (scheme != m_scheme) {
            m_scheme = scheme;
            m_outside = IsOutsideLink(url);
        }
        return m_outside;
    }

private:
    std::string m_scheme;
    bool m_outside = false;
};

} // namespace

bool ReadBookmarkFileAt(const std::string& path, BookmarkFile& file, std::string& error) {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString().toStdString();
        return false;
    }
    if (in.size() > MaxFileBytes) {
        error = "the file is too large for a bookmark file";
        return false;
    }
    return ReadBookmarkFileFrom(in, file, error);
}

bool ReadBookmarkFileFrom(QIODevice& in, BookmarkFile& file, std::string& error) {
    // A pipe has no size to check beforehand: read one byte past the limit to tell.
    const QByteArray bytes = in.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        error = "the file is too large for a bookmark file";
        return false;
    }
    if (auto* f = qobject_cast<QFileDevice*>(&in); f && f->error() != QFileDevice::NoError) {
        error = f->errorString().toStdString();
        return false;
    }
    file = ParseBookmarkFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
}

std::string ExportFoldersText(long long date) {
    std::vector<BookmarkFolderOut> folders;
    for (int n = 1; n <= FolderCount; ++n) {
        BookmarkFolderOut folder{ReadFolderCaption(n), {}};
        for (const std::string& record : ReadFolderRecords(n)) {
            const std::string url = LinkRecord::url(record);
            // A key missing below the count is no link.
            if (url.empty())
                continue;
            folder.links.push_back({LinkRecord::plainName(LinkRecord::name(record)), url});
        }
        folders.push_back(std::move(folder));
    }
    return WriteBookmarkFile(folders, date);
}

bool ExportFoldersTo(const std::string& path, std::string& error) {
    const std::string text = ExportFoldersText(QDateTime::currentSecsSinceEpoch());
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !out.commit()) {
        error = out.errorString().toStdString();
        return false;
    }
    return true;
}

std::optional<std::vector<BookmarkLink>> SelectBookmarkLinks(const BookmarkFile& file,
                                                             const std::optional<std::string>& folderName) {
    if (!folderName)
        return file.links;
    const BookmarkFolder* folder = FindBookmarkFolder(file, *folderName);
    if (!folder)
        return std::nullopt;
    return std::vector<BookmarkLink>(file.links.begin() + std::ptrdiff_t(folder->firstLink),
                                     file.links.begin() + std::ptrdiff_t(folder->endLink));
}

std::optional<std::vector<BookmarkLink>> SelectBookmarkLinks(BookmarkFile&& file,
                                                             const std::optional<std::string>& folderName) {
    std::vector<BookmarkLink> links = std::move(file.links);
    if (!folderName)
        return links;
    const BookmarkFolder* folder = FindBookmarkFolder(file, *folderName);
    if (!folder)
        return std::nullopt;
    links.erase(links.begin() + std::ptrdiff_t(folder->endLink), links.end());
    links.erase(links.begin(), links.begin() + std::ptrdiff_t(folder->firstLink));
    return links;
}

std::string ImportReason(ImportedLink::Outcome outcome) {
    switch (outcome) {
    case ImportedLink::Outcome::Added:
        return {};
    case ImportedLink::Outcome::AlreadyThere:
        return "already in the folder";
    case ImportedLink::Outcome::NotWebLink:
        return "not a web link";
    case ImportedLink::Outcome::FolderFull:
        return "the folder is full";
    case ImportedLink::Outcome::TooLong:
        return "too long to store";
    case ImportedLink::Outcome::NotStored:
        return "could not be stored";
    }
    return {};
}

std::vector<ImportedLink> ImportBookmarkLinks(int n, std::vector<BookmarkLink> links) {
    using Outcome = ImportedLink::Outcome;
    std::vector<ImportedLink> results;
    std::vector<std::size_t> added; // indexes into results, in the order they go into the folder
    const FolderAppend append = AppendLinks(n, [&](const std::vector<std::string>& current) {
        results.clear();
        added.clear();
        results.reserve(links.size());
        std::unordered_set<std::string> held;
        for (const std::string& record : current)
            held.insert(LinkRecord::url(record));
        std::size_t count = current.size();
        std::vector<std::string> records;
        OutsideLinks outside;
        for (BookmarkLink& link : links) {
            ImportedLink& result = results.emplace_back();
            result.outcome = Outcome::Added;
            if (!outside.test(link.url))
                result.outcome = Outcome::NotWebLink;
            else if (held.count(link.url))
                result.outcome = Outcome::AlreadyThere;
            else if (count >= std::size_t(MaxEntries))
                result.outcome = Outcome::FolderFull;
            // Only a link that goes in is made into a record; a full folder costs nothing per further link.
            bool named = false;
            if (result.outcome == Outcome::Added) {
                // A nameless bookmark shows its address, as the browsers show it.
                std::optional<std::string> record =
                    LinkRecord::make(link.name.empty() ? link.url : link.name, link.url);
                if (record) {
                    result.name = LinkRecord::name(*record);
                    named = true;
                    result.record = *record;
                    held.insert(link.url);
                    records.push_back(std::move(*record));
                    added.push_back(results.size() - 1);
                    ++count;
                } else {
                    result.outcome = Outcome::TooLong;
                }
            }
            // The entry takes the link's own strings: one entry per link of a large file costs no copies.
            if (!named)
                result.name = link.name.empty() ? link.url : std::move(link.name);
            result.url = std::move(link.url);
        }
        return records;
    });
    if (results.empty() && !links.empty()) // the write failed before the folder could be read
        for (BookmarkLink& link : links)
            results.push_back(
                {Outcome::NotStored, link.name.empty() ? link.url : std::move(link.name), std::move(link.url), {}});
    if (!append.stored)
        for (const std::size_t i : added)
            results[i].outcome = Outcome::NotStored;
    return results;
}
