#include "bookmark_import.h"

#include "folder_store.h"
#include "link_record.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <set>

namespace {

// Bookmark files of a few megabytes are large; anything far beyond is not one.
constexpr qint64 MaxFileBytes = qint64(64) * 1024 * 1024;

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return {};
    }
    return scheme;
}

bool importableScheme(const std::string& url) {
    const std::string scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ftp" || scheme == "mailto";
}

bool writeSetting(const std::string& section, const std::string& key, const std::string& value) {
    return WriteIni(SettingsFile, section, key, value);
}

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

std::vector<ImportedLink> ImportBookmarkLinks(int n, const std::vector<BookmarkLink>& links, int listCount) {
    return ImportBookmarkLinks(n, links, listCount, writeSetting);
}

std::vector<ImportedLink> ImportBookmarkLinks(int n, const std::vector<BookmarkLink>& links, int listCount,
                                              const IniWriter& write) {
    std::set<std::string> held;
    for (const std::string& record : ReadFolderRecords(n))
        held.insert(LinkRecord::url(record));
    int count = listCount;
    std::vector<ImportedLink> results;
    results.reserve(links.size());
    for (const BookmarkLink& link : links) {
        // A nameless bookmark shows its address, as the browsers show it.
        const std::string& name = link.name.empty() ? link.url : link.name;
        ImportedLink result{ImportedLink::Outcome::Added, name, link.url, {}};
        const auto record = LinkRecord::make(name, link.url);
        if (record)
            result.name = LinkRecord::name(*record);
        if (!importableScheme(link.url))
            result.outcome = ImportedLink::Outcome::NotWebLink;
        else if (held.count(link.url))
            result.outcome = ImportedLink::Outcome::AlreadyThere;
        else if (count >= MaxEntries)
            result.outcome = ImportedLink::Outcome::FolderFull;
        else if (!record)
            result.outcome = ImportedLink::Outcome::TooLong;
        else if (!AppendLink(n, *record, count, write))
            result.outcome = ImportedLink::Outcome::NotStored;
        if (result.outcome == ImportedLink::Outcome::Added) {
            result.record = *record;
            held.insert(link.url);
            ++count;
        }
        results.push_back(std::move(result));
    }
    return results;
}
