#include "bookmark_file.h"

#include "bookmark_tokens.h"
#include "settings/text_codec.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

using bookmark_tokens::decodeBytes;
using bookmark_tokens::decodeEntities;
using bookmark_tokens::equalsIgnoringCase;
using bookmark_tokens::isNameChar;
using bookmark_tokens::isSpace;
using bookmark_tokens::parseTag;
using bookmark_tokens::Tag;
using bookmark_tokens::trimmed;

namespace {

class Reader {
public:
    BookmarkFile read(std::string_view text) {
        // Room for a link per 64 bytes, near the least a browser's line for one takes (its tags, address and date):
        // a large file's list is then not regrown, a copy into fresh pages each time. Room not used costs no memory.
        m_file.links.reserve(text.size() / 64);
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '<') {
                const std::size_t next = std::min(text.find('<', i), text.size());
                if (m_capture != Capture::None)
                    m_buffer += text.substr(i, next - i);
                i = next;
                continue;
            }
            if (text.substr(i, 4) == "<!--") {
                const std::size_t end = text.find("-->", i + 4);
                i = end == std::string_view::npos ? text.size() : end + 3;
                continue;
            }
            if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
                const std::size_t end = text.find('>', i);
                i = end == std::string_view::npos ? text.size() : end + 1;
                continue;
            }
            if (i + 1 >= text.size() || !(isNameChar(text[i + 1]) || text[i + 1] == '/')) {
                // A '<' that opens no tag is text.
                if (m_capture != Capture::None)
                    m_buffer += '<';
                ++i;
                continue;
            }
            m_tag.clear();
            i = parseTag(text, i, m_tag);
            handle(m_tag);
        }
        endCapture();
        closePendingFolder();
        while (!m_open.empty())
            closeLevel();
        return std::move(m_file);
    }

private:
    enum class Capture { None, FolderName, LinkName };
    // The tags the reader acts on; a file is mostly tags, so each name is told apart once.
    enum class Item { Other, A, H3, Dt, Dl };

    static Item itemOf(const std::string& n) {
        if (n.size() == 1)
            return n[0] == 'a' ? Item::A : Item::Other;
        if (n.size() != 2)
            return Item::Other;
        if (n[0] == 'h')
            return n[1] == '3' ? Item::H3 : Item::Other;
        if (n[0] == 'd')
            return n[1] == 't' ? Item::Dt : n[1] == 'l' ? Item::Dl : Item::Other;
        return Item::Other;
    }

    void handle(const Tag& tag) {
        const Item n = itemOf(tag.name);
        const bool structural = n != Item::Other;
        if (m_capture == Capture::LinkName && structural)
            endCapture();
        if (m_capture == Capture::FolderName && structural)
            endCapture();
        if (tag.closing) {
            if (n == Item::Dl) {
                closePendingFolder();
                if (!m_open.empty())
                    closeLevel();
            }
            return;
        }
        if (n == Item::H3) {
            closePendingFolder();
            m_capture = Capture::FolderName;
            m_buffer.clear();
        } else if (n == Item::A) {
            closePendingFolder();
            for (const auto& [name, value] : tag.attributes) {
                if (equalsIgnoringCase(name, "href")) {
                    m_capture = Capture::LinkName;
                    m_buffer.clear();
                    // Most addresses hold no reference: no decoded copy to make.
                    m_href = value.find('&') == std::string_view::npos ? std::string(trimmed(value))
                                                                       : std::string(trimmed(decodeEntities(value)));
                    break;
                }
            }
        } else if (n == Item::Dl) {
            // The folder just named, or a level of its own.
            m_open.push_back(m_pending);
            m_namedLevels += m_pending.has_value();
            m_pending.reset();
        }
    }

    void endCapture() {
        if (m_capture == Capture::LinkName) {
            m_file.links.push_back({boundedName(m_buffer), std::move(m_href)});
        } else if (m_capture == Capture::FolderName) {
            BookmarkFolder folder;
            folder.name = boundedName(m_buffer);
            folder.depth = std::min(m_namedLevels, MaxBookmarkDepth);
            folder.firstLink = folder.endLink = m_file.links.size();
            m_file.folders.push_back(std::move(folder));
            m_pending = m_file.folders.size() - 1;
        }
        m_capture = Capture::None;
        m_buffer.clear();
    }

    // A heading that no <DL> followed holds nothing.
    void closePendingFolder() {
        if (m_pending)
            m_file.folders[*m_pending].endLink = m_file.links.size();
        m_pending.reset();
    }

    void closeLevel() {
        if (const auto folder = m_open.back()) {
            m_file.folders[*folder].endLink = m_file.links.size();
            --m_namedLevels;
        }
        m_open.pop_back();
    }

    // No list or record holds more; a hostile file's megabyte names would only slow every repaint.
    static std::string boundedName(std::string_view raw) {
        if (isPlainName(raw))
            return std::string(raw);
        std::string name = NormalizeBookmarkName(decodeEntities(raw));
        name.resize(ini::cutCodePoints(name, MaxBookmarkName).size());
        // A cut that ends in a blank would not read back the same once written out.
        while (!name.empty() && isSpace(name.back()))
            name.pop_back();
        return name;
    }

    // A name that reads as it is written, as most do: no reference, no line end or tab, no blank at either end, not
    // too long.
    static bool isPlainName(std::string_view raw) {
        if (raw.empty())
            return true;
        if (raw.size() > MaxBookmarkName || isSpace(raw.front()) || isSpace(raw.back()))
            return false;
        static constexpr auto NotPlain = [] {
            std::array<bool, 256> table{};
            for (const unsigned char c : {'&', '\t', '\n', '\r', '\f'})
                table[c] = true;
            return table;
        }();
        return std::none_of(raw.begin(), raw.end(), [](char c) { return NotPlain[static_cast<unsigned char>(c)]; });
    }

    BookmarkFile m_file;
    Tag m_tag; // reused: a file is mostly tags
    Capture m_capture = Capture::None;
    std::string m_buffer;
    std::string m_href;
    std::optional<std::size_t> m_pending;           // a folder named by the last heading, waiting for its <DL>
    std::vector<std::optional<std::size_t>> m_open; // one per open <DL>: its folder, or none
    int m_namedLevels = 0;                          // the entries of m_open that are folders
};

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        // One item a line: a line break inside a name would end the item for a line-based importer.
        case '\n':
        case '\r':
        case '\t':
            out += ' ';
            break;
        default:
            out += c;
        }
    }
}

} // namespace

std::string NormalizeBookmarkName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const std::string_view text = trimmed(name);
    for (std::size_t i = 0; i < text.size();) {
        if (!isSpace(text[i])) {
            std::size_t end = i + 1;
            while (end < text.size() && !isSpace(text[end]))
                ++end;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t end = i;
        bool lineBreak = false;
        while (end < text.size() && isSpace(text[end]))
            lineBreak |= text[end++] != ' ';
        // Blanks typed into a name stay (Firefox keeps "Room  1"); a name wrapped over lines reads as one line.
        out += lineBreak ? std::string(" ") : std::string(text.substr(i, end - i));
        i = end;
    }
    return out;
}

namespace {
// Names as a person types them to find a folder: every blank run is one blank.
std::string looseKey(std::string_view name) {
    std::string out;
    bool blank = false;
    for (const char c : trimmed(name)) {
        if (isSpace(c)) {
            blank = true;
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}
} // namespace

BookmarkFile ParseBookmarkFile(std::string_view bytes) {
    std::string decoded;
    return Reader().read(decodeBytes(bytes, decoded));
}

const BookmarkFolder* FindBookmarkFolder(const BookmarkFile& file, std::string_view name) {
    const std::string wanted = looseKey(name);
    for (const BookmarkFolder& folder : file.folders)
        if (looseKey(folder.name) == wanted)
            return &folder;
    return nullptr;
}

std::string WriteBookmarkFile(const std::vector<BookmarkFolderOut>& folders, long long date) {
    const std::string stamp = std::to_string(date);
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<!-- This is an automatically generated file.\n"
                      "     It will be read and overwritten.\n"
                      "     DO NOT EDIT! -->\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                      "<TITLE>Bookmarks</TITLE>\n"
                      "<H1>Bookmarks</H1>\n"
                      "<DL><p>\n";
    for (const BookmarkFolderOut& folder : folders) {
        out += "    <DT><H3 ADD_DATE=\"" + stamp + "\" LAST_MODIFIED=\"" + stamp + "\">";
        appendEscaped(out, folder.caption);
        out += "</H3>\n    <DL><p>\n";
        for (const BookmarkLink& link : folder.links) {
            out += "        <DT><A HREF=\"";
            appendEscaped(out, link.url);
            out += "\" ADD_DATE=\"" + stamp + "\">";
            appendEscaped(out, link.name);
            out += "</A>\n";
        }
        out += "    </DL><p>\n";
    }
    out += "</DL><p>\n";
    return out;
}
