// Settings reads and writes against the least a program could do on the same file: one raw read and scan, one
// raw durable replace. Prints ours/raw for each.

#include "bench_row.h"
#include "full_settings.h"
#include "settings/settings_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Ends in a slash and is set by main before any file is written. The raw benchmarks put it in
// front of a bare file name; the others pass the bare name on, with the same directory in
// ROAMLING_WINDIR.
std::string g_dir;

std::string megabyteSettings() {
    std::string s;
    // The size is tested only between sections, so the last one is always whole. A section holds
    // 950 bytes of keys plus its header, which makes roughly 1,100 sections.
    for (int sec = 0; s.size() < (1u << 20); ++sec) {
        s += "[Other" + NumberText(sec) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            s += "key" + std::to_string(k) + "=" + std::string(40, 'v') + "\r\n";
    }
    // The real settings go last, so a search for one of their sections has to pass the whole
    // megabyte of filler first.
    return s + fullSettings("/usr/lib/chromium", " 5");
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(g_dir + name, std::ios::binary) << bytes;
}

// The floor for a read: the whole file read once, then the section and key found with memmem.
std::string rawRead(const std::string& path, const char* section, const char* key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    // lseek left the file offset at the end; pread takes its own offset, so no seek back is
    // needed.
    pread(fd, bytes.data(), bytes.size(), 0) < 0 ? std::abort() : void();
    close(fd);
    const void* sec = memmem(bytes.data(), bytes.size(), section, std::strlen(section));
    if (!sec)
        return {};
    // The key is searched from the section header on, because the same key may stand in earlier
    // sections. The search does not stop at the next header, so the key has to exist in the
    // section asked for.
    const auto from = static_cast<std::size_t>(static_cast<const char*>(sec) - bytes.data());
    const void* k = memmem(bytes.data() + from, bytes.size() - from, key, std::strlen(key));
    if (!k)
        return {};
    const char* value = static_cast<const char*>(k) + std::strlen(key);
    // The value runs up to the carriage return, so the file must have CRLF line ends: "Link
    // 20=abc\r\n" gives "abc".
    return std::string(value, static_cast<const char*>(std::memchr(value, '\r', bytes.data() + bytes.size() - value)));
}

// The floor for a durable write: the new bytes to a temporary file, fsync, rename.
void rawWrite(const std::string& path, const std::string& bytes) {
    // The temporary file sits beside the target, which keeps the rename within one file system,
    // where it replaces the old file in one step.
    const std::string tmp = path + ".rawtmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The data must be on disk before the rename gives it the real name. A short write counts as a
    // failure too.
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
        std::abort();
    close(fd);
    rename(tmp.c_str(), path.c_str());
}

void BM_Read_Ours(benchmark::State& state, const char* file) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadIniString(file, "Room 2", "Link 20"));
}

void BM_Read_Raw(benchmark::State& state, const char* file) {
    const std::string path = g_dir + file;
    // memmem matches bytes anywhere, so the brackets and the equals sign are part of the pattern:
    // "[Room 2]" cannot match "[Room 20]", nor "Link 20=" match "Link 200=".
    for (auto _ : state)
        benchmark::DoNotOptimize(rawRead(path, "[Room 2]", "Link 20="));
}

void BM_Write_Ours(benchmark::State& state, const char* file) {
    int n = 0;
    // The value alternates between 3000 and 3001, so within a run no write repeats the one before
    // it.
    for (auto _ : state)
        if (!WriteIni(file, "ZOP", "Left", NumberText(3000 + (n++ & 1))))
            state.SkipWithError("write failed");
}

void BM_Write_Raw(benchmark::State& state, const char* file) {
    const std::string path = g_dir + file;
    std::ifstream in(path, std::ios::binary);
    // Read once outside the timed loop, so only the replace is measured. The same bytes go back
    // each time, leaving the contents as they were.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state)
        rawWrite(path, bytes);
}

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Runs without iterations have no time to keep. The base class still gets all runs, so the
        // usual table is printed.
        for (const Run& run : runs)
            if (run.iterations > 0)
                m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\nours/raw (same file, same run):\n");
        for (const char* what : {"Read", "Write"})
            for (const char* file : {"full", "1MB"}) {
                const auto ours = m_ns.find(std::string("BM_") + what + "_Ours/" + file);
                const auto raw = m_ns.find(std::string("BM_") + what + "_Raw/" + file);
                // A benchmark filter on the command line can leave out either half of a pair; such
                // a pair is not printed.
                if (ours != m_ns.end() && raw != m_ns.end())
                    std::printf("  %-5s %-4s  ours %10.1f us  raw %10.1f us  ratio %5.2f\n", what, file, ours->second,
                                raw->second, ours->second / raw->second);
            }
        std::printf("targets: read of the full file < 50 us, durable write < 5000 us\n");
        const auto ours = m_ns.find("BM_Read_Ours/full");
        const auto raw = m_ns.find("BM_Read_Raw/full");
        if (ours != m_ns.end() && raw != m_ns.end()) {
            // For example, 30 us against 10 us is 3.00x and just meets the target.
            const double ratio = ours->second / raw->second;
            printRow("settings read, full file", fmt("%.2f us", ours->second), fmt("%.2f us", raw->second),
                     fmt("%.2fx", ratio), "<= 3x", ratio <= 3);
        }
        const auto big = m_ns.find("BM_Read_Ours/1MB");
        const auto bigRaw = m_ns.find("BM_Read_Raw/1MB");
        // Shown for information only: this row has no target and no verdict.
        if (big != m_ns.end() && bigRaw != m_ns.end())
            printRow("  settings read, 1 MB file", fmt("%.1f us", big->second), fmt("%.1f us", bigRaw->second),
                     fmt("%.2fx", big->second / bigRaw->second), "-", "-");
        const auto write = m_ns.find("BM_Write_Ours/full");
        const auto writeRaw = m_ns.find("BM_Write_Raw/full");
        // The verdict rests on the absolute time, not on the ratio shown next to it.
        if (write != m_ns.end() && writeRaw != m_ns.end())
            printRow("  settings durable write, full file", fmt("%.0f us", write->second),
                     fmt("%.0f us", writeRaw->second), fmt("%.2fx", write->second / writeRaw->second), "< 5000 us",
                     write->second < 5000);
    }

private:
    // Keyed by full name, such as "BM_Read_Ours/full". The times are in microseconds, the unit
    // main registers every benchmark with, so they are printed unconverted.
    std::map<std::string, double> m_ns;
};

} // namespace

int main(int argc, char** argv) {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/roamling-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = std::string(tmpl) + "/";
    setenv("ROAMLING_WINDIR", tmpl, 1);
    writeFile("full.ini", fullSettings("/usr/lib/chromium", " 5"));
    writeFile("mb.ini", megabyteSettings());

    // The labels become the name endings that printRatios looks up, so a change here has to be
    // made there too. The file names are string literals and outlive the registered benchmarks
    // that hold their pointers.
    for (auto [label, file] : {std::pair{"full", "full.ini"}, std::pair{"1MB", "mb.ini"}}) {
        benchmark::RegisterBenchmark((std::string("BM_Read_Ours/") + label).c_str(), BM_Read_Ours, file)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Read_Raw/") + label).c_str(), BM_Read_Raw, file)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Write_Ours/") + label).c_str(), BM_Write_Ours, file)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Write_Raw/") + label).c_str(), BM_Write_Raw, file)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has anything to print only after the run has filled the reporter.
    reporter.printRatios();
    benchmark::Shutdown();
    std::filesystem::remove_all(tmpl);
    return 0;
}
