// Bookmark files against the least a program could do with them. Each measurement runs in a fresh child process,
// which reports its time and its peak RSS:
//  - the reader on a hostile 10 MB file (deep nesting, 100,000 links, megabyte names, bare <meta tags) against a
//    bare read of the same file;
//  - `--import-bookmarks` of 10,000 links (reading, selecting and storing into a folder) against a tokenizer pass
//    over the file: one read and one scan from each '<' to its '>'. The import's own time is then split into the
//    kernel's syncs of its durable write, which the tokenizer pass does not pay, and the rest: the syncs against a
//    bare write of the same bytes with one fsync, the rest against the same tokenizer pass.
#include "bench_row.h"
#include "folders/bookmark_file.h"
#include "folders/bookmark_import.h"
#include "hostile_bookmarks.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The time this process spent in fsync, the import's and the bare write's alike.
double g_syncMs = 0;

} // namespace

// Every fsync of this program, the settings layer's included (it is linked in statically), goes through here, so a
// measured import tells how much of it the kernel's syncs took without the import being changed for it.
extern "C" int fsync(int fd) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = static_cast<int>(syscall(SYS_fsync, fd));
    g_syncMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

namespace {

struct Measure {
    double ms = 0;
    double peakMb = 0;
    double syncMs = 0; // of ms, the time in fsync
};

// Runs body in a child; its wall time and the child's peak RSS.
Measure inChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        g_syncMs = 0;
        const auto start = std::chrono::steady_clock::now();
        body();
        const double times[2] = {
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), g_syncMs};
        if (write(fds[1], times, sizeof times) != sizeof times)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    double times[2];
    if (read(fds[0], times, sizeof times) != sizeof times)
        std::abort();
    m.ms = times[0];
    m.syncMs = times[1];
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

// A new file holding bytes, written and synced once: the least a durable write of them costs.
void bareSyncedWrite(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0 || close(fd) != 0)
        std::abort();
}

// The same bytes put in place as any atomic durable replace must: a synced temporary file renamed over the target,
// then the directory synced so the rename itself survives a crash. Two syncs, as the import's write makes.
void bareDurableReplace(const std::string& dir, const std::string& bytes) {
    const std::string tmp = dir + "/.bare.ini.tmp";
    bareSyncedWrite(tmp, bytes);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rename(tmp.c_str(), (dir + "/bare.ini").c_str()) != 0 || fd < 0 || fsync(fd) != 0 || close(fd) != 0)
        std::abort();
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
    const auto import = [&] {
        std::filesystem::remove(settings);
        BookmarkFile file;
        std::string error;
        ReadBookmarkFileAt(links, file, error);
        ImportBookmarkLinks(1, std::move(*SelectBookmarkLinks(std::move(file), std::string("Imported"))));
    };
    inChild(import);
    const std::string written = readAll(settings);
    const std::string barePath = dir + "/bare.ini";
    std::vector<double> tokenizerMs;
    std::vector<double> importMs;
    std::vector<double> importWorkMs;
    std::vector<double> importSyncMs;
    std::vector<double> bareMs;
    std::vector<double> bareSyncMs;
    std::vector<double> replaceSyncMs;
    for (int i = 0; i < rounds; ++i) { // one after another, so all of them see the same machine
        tokenizerMs.push_back(inChild([&] { std::printf("%s", tokenizerPass(readAll(links)) ? "" : "!"); }).ms);
        const Measure m = inChild(import);
        importMs.push_back(m.ms);
        importWorkMs.push_back(m.ms - m.syncMs);
        importSyncMs.push_back(m.syncMs);
        std::filesystem::remove(barePath);
        const Measure b = inChild([&] { bareSyncedWrite(barePath, written); });
        bareMs.push_back(b.ms);
        bareSyncMs.push_back(b.syncMs);
        replaceSyncMs.push_back(inChild([&] { bareDurableReplace(dir, written); }).syncMs);
    }
    const double tokenizer = median(tokenizerMs);
    const double ratio = median(importMs) / tokenizer;
    printRow("import of 10,000 links", fmt("%.1f ms", median(importMs)), fmt("%.1f ms (tokenizer pass)", tokenizer),
             fmt("%.1fx", ratio), "<= 3x", ratio <= 3);
    const double workRatio = median(importWorkMs) / tokenizer;
    printRow("  its work without the syncs", fmt("%.1f ms", median(importWorkMs)),
             fmt("%.1f ms (tokenizer pass)", tokenizer), fmt("%.1fx", workRatio), "<= 3x", workRatio <= 3);
    printRow("  its syncs alone (file and directory)", fmt("%.1f ms", median(importSyncMs)),
             fmt("%.1f ms (fsync of a bare write, %zu bytes)", median(bareSyncMs), written.size()),
             fmt("%.1fx", median(importSyncMs) / median(bareSyncMs)), "-", "-");
    std::printf("bare write of the folder's bytes %.1f ms, its fsync %.1f ms; a bare durable replace's two syncs %.1f "
                "ms; the import's syncs %.1f ms\n",
                median(bareMs), median(bareSyncMs), median(replaceSyncMs), median(importSyncMs));
    std::filesystem::remove_all(dir);
    return 0;
}
