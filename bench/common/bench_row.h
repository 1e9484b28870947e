#pragma once
// The line every benchmark prints per result, which `make bench` gathers into its one table:
//   ROW<TAB>name<TAB>ours<TAB>against<TAB>ratio<TAB>target<TAB>met
// Fields are free text without tabs; "met" is "yes", "no", or "-" for a row shown for comparison only.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline void printRow(const std::string& name, const std::string& ours, const std::string& against,
                     const std::string& ratio, const std::string& target, const char* met) {
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), ours.c_str(), against.c_str(), ratio.c_str(),
                target.c_str(), met);
    std::fflush(stdout);
}

inline void printRow(const std::string& name, const std::string& ours, const std::string& against,
                     const std::string& ratio, const std::string& target, bool met) {
    printRow(name, ours, against, ratio, target, met ? "yes" : "no");
}

// printf into a std::string, for the row fields.
template <typename... Args> std::string fmt(const char* format, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// BENCH_QUICK=1 shortens the long measurements for a quick look.
inline bool quickBench() {
    const char* quick = std::getenv("BENCH_QUICK");
    return quick && *quick && std::string(quick) != "0";
}
