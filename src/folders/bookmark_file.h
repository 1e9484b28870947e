#pragma once
// The Netscape bookmark file, the HTML every browser imports and exports.
//
// Reading is tolerant, for the files browsers and other programs write:
//  1. Bytes: a UTF-8 byte-order mark is skipped. A META charset of latin-1 (ISO-8859-1, Windows-1252 and their
//     aliases) decodes the file as Windows-1252; otherwise it is UTF-8, or Windows-1252 when it is not valid UTF-8.
//     CRs are dropped.
//  2. Tags match in any case; attributes may be quoted with " or ' or not at all; comments and declarations are
//     skipped. No header is needed: any <A HREF> anywhere is a link.
//  3. <H3>name</H3> names a folder; the next <DL> holds its contents up to the matching </DL>. A heading that no
//     <DL> follows is an empty folder. A <DL> without a heading only nests. A </DL> without an opening one is
//     ignored; the end of the text closes what is still open.
//  4. <A HREF="url">name</A> is a link; the name runs to </A> across lines, or to the next <A>, <H3>, <DT>, <DL>
//     or </DL> when </A> is missing. A link without HREF is not a link.
//  5. Names and HREFs decode &amp; &lt; &gt; &quot; &#39; &apos;, numeric references (&#9731; &#x263A;) and the
//     common named ones (&nbsp;, the Latin-1 letters, &euro;, typographic quotes and dashes); the ';' is needed, and
//     anything else stays as written. In names, a run of white space that holds a line end or tab becomes one blank
//     (blanks alone stay as they are, as Firefox keeps them), and both ends are trimmed; HREFs are trimmed.
//  6. Bounds for hostile files: a folder nested deeper than MaxBookmarkDepth reads as one at that depth (its links
//     still belong to every folder around it), and names are cut to MaxBookmarkName code points. Reading takes
//     time and memory linear in the file.
//
// Writing produces the form both browsers' importers read: the Netscape header, one item a line, uppercase tags and
// attributes in double quotes, LF line ends, UTF-8 without a byte-order mark, non-ASCII as is, and exactly the five
// entities &amp; &lt; &gt; &quot; &#39; in names and HREFs. No folder is marked as the browser's toolbar.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int MaxBookmarkDepth = 16;
inline constexpr std::size_t MaxBookmarkName = 2046;

struct BookmarkLink {
    std::string name;
    std::string url;
};

struct BookmarkFolder {
    std::string name;
    int depth = 0;             // 0 for a folder at the top level
    std::size_t firstLink = 0; // its links and those of the folders inside it are links[firstLink, endLink)
    std::size_t endLink = 0;
};

struct BookmarkFile {
    std::vector<BookmarkLink> links;     // every link, in document order
    std::vector<BookmarkFolder> folders; // every folder, in the order of their headings
};

BookmarkFile ParseBookmarkFile(std::string_view bytes);

// A name as read: trimmed, a white-space run with a line end or tab as one blank.
std::string NormalizeBookmarkName(std::string_view name);

// The first folder whose name is name, at any depth, comparing every run of blanks as one; nullptr when none.
const BookmarkFolder* FindBookmarkFolder(const BookmarkFile& file, std::string_view name);

struct BookmarkFolderOut {
    std::string caption;
    std::vector<BookmarkLink> links;
};

// The file for these folders, in order; ADD_DATE and LAST_MODIFIED are date (Unix seconds).
std::string WriteBookmarkFile(const std::vector<BookmarkFolderOut>& folders, long long date);
