#pragma once
// A bookmark file built to hurt a reader: ten thousand nested folders, a hundred thousand links, megabyte names,
// broken entities, bytes that are not UTF-8 and a long run of <meta tags that never close. About 10 MB.

#include <string>

struct HostileBookmarkShape {
    int depth = 10000;
    int links = 100000;
    std::size_t longName = 1u << 20;
    std::size_t bareMetas = 40000;
};

inline std::string HostileBookmarkFile(const HostileBookmarkShape& shape = {}) {
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";
    out.reserve(11u << 20);
    for (std::size_t i = 0; i < shape.bareMetas; ++i)
        out += "<meta ";
    out += "\n<DL><p>\n<DT><H3>" + std::string(shape.longName, 'F') + "</H3>\n<DL><p>\n";
    for (int d = 0; d < shape.depth; ++d)
        out += "<DT><H3>L" + std::to_string(d) + "</H3><DL><p>\n";
    out += "<DT><A HREF=\"http://long.example/\">" + std::string(shape.longName, 'n') + "</A>\n";
    for (int k = 0; k < shape.links; ++k)
        out += "<DT><A HREF=\"http://h.example/" + std::to_string(k) + "\">n &amp &#xZZ; &#99999999; \xFF\xFE</A>\n";
    for (int d = 0; d < shape.depth + 2; ++d)
        out += "</DL><p>\n";
    return out;
}
