/*
 * Puts one limited line per kind of fault on the sink. say either emits or counts by the time
 * since that kind last spoke, flush reports what is still counted, and both go through emit, which
 * adds the host's prefix and the newline. The kinds share nothing but the sink and clock, so a
 * busy kind cannot silence another.
 */
#include "complaints.h"

#include <ctime>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::int64_t QuietMs = 1000;

void toStandardError(std::string_view line) {
    // One write per line, so lines from the host never interleave with the browser's own mid-line.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

} // namespace

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Complaints::Complaints() : Complaints(toStandardError, MonotonicMs) {}

Complaints::Complaints(Sink sink, Clock clock) : m_sink(std::move(sink)), m_clock(std::move(clock)) {}

void Complaints::say(Kind kind, std::string_view text) {
    Entry& entry = m_entries[kind];
    const std::int64_t now = m_clock();
    // Calls at 0, 200, 900 and 1000 ms give two lines: the first, and the fourth with "(and 2 more
    // like it before)". Held calls leave lastSaid alone, so a steady stream still speaks each
    // second.
    if (entry.said && now - entry.lastSaid < QuietMs) {
        ++entry.heldBack;
        entry.lastText = text;
        return;
    }
    std::string line(text);
    if (entry.heldBack > 0)
        line += " (and " + std::to_string(entry.heldBack) + " more like it before)";
    entry = Entry{now, true, 0, {}};
    emit(line);
}

void Complaints::flush() {
    for (Entry& entry : m_entries) {
        if (entry.heldBack == 0)
            continue;
        emit(std::to_string(entry.heldBack) + " more like this: " + entry.lastText);
        entry.heldBack = 0;
    }
}

void Complaints::emit(const std::string& line) {
    m_sink("roamling-browser-host: " + line + "\n");
}
