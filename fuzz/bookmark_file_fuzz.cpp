// The bookmark file reader: any bytes parse without harm into folders whose link ranges lie inside the links and
// nest, and what the writer makes of the result reads back to the same folders and links.
#include "folders/bookmark_file.h"
#include "fuzz_input.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const BookmarkFile file = ParseBookmarkFile(bytes);
    for (std::size_t i = 0; i < file.folders.size(); ++i) {
        const BookmarkFolder& f = file.folders[i];
        FUZZ_CHECK(f.firstLink <= f.endLink && f.endLink <= file.links.size());
        FUZZ_CHECK(f.depth >= 0);
        // A folder inside another lies within its range.
        if (i > 0 && f.depth > file.folders[i - 1].depth) {
            FUZZ_CHECK(f.depth == file.folders[i - 1].depth + 1);
            FUZZ_CHECK(f.firstLink >= file.folders[i - 1].firstLink && f.endLink <= file.folders[i - 1].endLink);
        }
    }

    // Top-level folders out, then back in: the writer's escaping must survive the reader.
    std::vector<BookmarkFolderOut> out;
    for (const BookmarkFolder& f : file.folders) {
        if (f.depth != 0)
            continue;
        BookmarkFolderOut folder{f.name, {}};
        for (std::size_t k = f.firstLink; k < f.endLink; ++k)
            if (!file.links[k].url.empty())
                folder.links.push_back(file.links[k]);
        out.push_back(std::move(folder));
    }
    const BookmarkFile back = ParseBookmarkFile(WriteBookmarkFile(out, 0));
    FUZZ_CHECK(back.folders.size() == out.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        FUZZ_CHECK(back.folders[i].name == out[i].caption);
        for (const BookmarkLink& link : out[i].links) {
            FUZZ_CHECK(k < back.links.size());
            // One item a line: the writer turns a line end or tab inside a URL into a blank.
            std::string url = link.url;
            for (char& c : url)
                if (c == '\n' || c == '\t')
                    c = ' ';
            FUZZ_CHECK(back.links[k].url == url);
            FUZZ_CHECK(back.links[k].name == link.name);
            ++k;
        }
    }
    FUZZ_CHECK(k == back.links.size());
    return 0;
}
