#pragma once
// Bookmark files in and out of the two folders, for the folder lists' menu and the command line alike.

#include "bookmark_file.h"
#include "folder_store.h"

#include <optional>
#include <string>
#include <vector>

class QIODevice;

// Reads and parses the file at path. False, with the reason in error, when it cannot be read.
bool ReadBookmarkFileAt(const std::string& path, BookmarkFile& file, std::string& error);
// The same from a device open for reading (standard input, a pipe), read to its end.
bool ReadBookmarkFileFrom(QIODevice& in, BookmarkFile& file, std::string& error);

// Both folders as a bookmark file, captions and links in stored order; names with their commas back.
std::string ExportFoldersText(long long date);
// Writes ExportFoldersText to path, replacing it whole or not at all. False, with the reason in error, on failure.
bool ExportFoldersTo(const std::string& path, std::string& error);

// The links an import takes: those of the named folder (and the folders inside it), or every link without a name.
// nullopt when no folder has that name.
std::optional<std::vector<BookmarkLink>> SelectBookmarkLinks(const BookmarkFile& file,
                                                             const std::optional<std::string>& folderName);
// The same links moved out of a file that is read only for them, so ten thousand links are not copied once more.
std::optional<std::vector<BookmarkLink>> SelectBookmarkLinks(BookmarkFile&& file,
                                                             const std::optional<std::string>& folderName);

struct ImportedLink {
    enum class Outcome { Added, AlreadyThere, NotWebLink, FolderFull, TooLong, NotStored };
    Outcome outcome;
    std::string name; // as stored, or as it would have been
    std::string url;
    std::string record; // the stored record when added
};

// Why a link was not added, in words; "" for Added.
std::string ImportReason(ImportedLink::Outcome outcome);

// Appends links to folder n in order, after what the file holds at that moment, until it holds MaxEntries, in one
// atomic write (a kill leaves the old folder or the new one); a URL the folder already holds (or that came earlier
// in links) and a link IsOutsideLink refuses are skipped. One entry per link, in order; each entry takes its link's
// name and URL over (pass the links by move when they are not needed after).
std::vector<ImportedLink> ImportBookmarkLinks(int n, std::vector<BookmarkLink> links);
