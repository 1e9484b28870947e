// Bookmark files against the least a program could do with them. Each measurement runs in a fresh child process,
// which reports its time and its peak RSS:
//  - the reader on a hostile 10 MB file (deep nesting, 100,000 links, megabyte names, bare <meta tags) against a
//    bare read of the same file;
//  - `--import-bookmarks` of 10,000 links (reading, selecting and storing into a folder) against a tokenizer pass
//    over the file: one read and one scan from each '<' to its '>'.
#include "bench_row.h"
#include "folders/bookmark_file.h"
#include "folders/bookmark_import.h"
#include "hostile_bookmarks.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Measure {
    double ms = 0;
    double peakMb = 0;
};

// Runs body in a child; its wall time and the child's peak RSS.
Measure inChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (write(fds[1], &ms, sizeof ms) != sizeof ms)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    if (read(fds[0], &m.ms, sizeof m.ms) != sizeof m.ms)
        std::abort();
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.peakMb = double(usage.ru_maxrss) / 1024.0;
    return m;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t tokenizerPass(const std::string& text) {
    std::size_t tags = 0;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '<', std::size_t(text.data() + text.size() - p))));) {
        const char* end = static_cast<const char*>(std::memchr(p, '>', std::size_t(text.data() + text.size() - p)));
        if (!end)
            break;
        ++tags;
        p = end + 1;
    }
    return tags;
}

std::string tenThousandLinks() {
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<DL><p>\n<DT><H3>Imported</H3>\n<DL><p>\n";
    for (int k = 0; k < 10000; ++k)
        out += "<DT><A HREF=\"https://site" + std::to_string(k) + ".example/page?id=" + std::to_string(k) +
               "\" ADD_DATE=\"1700000000\">Site number " + std::to_string(k) + ", a page</A>\n";
    return out + "</DL><p>\n</DL><p>\n";
}

Measure medianOf(int rounds, const std::function<void()>& body) {
    std::vector<double> ms;
    std::vector<double> mb;
    for (int i = 0; i < rounds; ++i) {
        const Measure m = inChild(body);
        ms.push_back(m.ms);
        mb.push_back(m.peakMb);
    }
    return {median(ms), median(mb)};
}

} // namespace

int main() {
    char tmpl[] = "/tmp/roamling-bench-bookmarks-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    setenv("ROAMLING_WINDIR", tmpl, 1);
    const int rounds = quickBench() ? 3 : 9;

    const std::string hostile = dir + "/hostile.html";
    std::ofstream(hostile, std::ios::binary) << HostileBookmarkFile();
    Measure bare;
    Measure ours;
    for (int i = 0; i < rounds; ++i) { // alternating, so both see the same machine
        const Measure b = inChild([&] { std::printf("%s", readAll(hostile).empty() ? "!" : ""); });
        const Measure o = inChild([&] {
            BookmarkFile file;
            std::string error;
            ReadBookmarkFileAt(hostile, file, error);
        });
        bare.ms += b.ms / rounds;
        bare.peakMb += b.peakMb / rounds;
        ours.ms += o.ms / rounds;
        ours.peakMb += o.peakMb / rounds;
    }
    const double size = double(std::filesystem::file_size(hostile)) / (1 << 20);
    std::printf("hostile file %.1f MB: reader %.1f ms, %.1f MB peak; bare read %.1f ms, %.1f MB peak\n", size, ours.ms,
                ours.peakMb, bare.ms, bare.peakMb);
    printRow("bookmark reader, hostile 10 MB file", fmt("%.0f ms", ours.ms), fmt("%.0f ms (bare read)", bare.ms),
             fmt("%.1fx", ours.ms / bare.ms), "< 2 s", ours.ms < 2000);
    printRow("  its extra memory", fmt("%.0f MB", ours.peakMb - bare.peakMb), "-", "-", "< 100 MB",
             ours.peakMb - bare.peakMb < 100);

    const std::string links = dir + "/links.html";
    std::ofstream(links, std::ios::binary) << tenThousandLinks();
    const std::string settings = dir + "/roamling.ini";
    const Measure tokenizer = medianOf(rounds, [&] { std::printf("%s", tokenizerPass(readAll(links)) ? "" : "!"); });
    const Measure import = medianOf(rounds, [&] {
        std::filesystem::remove(settings);
        BookmarkFile file;
        std::string error;
        ReadBookmarkFileAt(links, file, error);
        ImportBookmarkLinks(1, std::move(*SelectBookmarkLinks(std::move(file), std::string("Imported"))));
    });
    const double ratio = import.ms / tokenizer.ms;
    printRow("import of 10,000 links", fmt("%.1f ms", import.ms), fmt("%.1f ms (tokenizer pass)", tokenizer.ms),
             fmt("%.1fx", ratio), "<= 3x", ratio <= 3);
    std::filesystem::remove_all(dir);
    return 0;
}
