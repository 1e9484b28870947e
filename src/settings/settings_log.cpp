#include "settings_log.h"

namespace {
SettingsLogSink g_sink = nullptr;
} // namespace

void SetSettingsLogSink(SettingsLogSink sink) {
    g_sink = sink;
}

bool SettingsLogOn() {
    return g_sink != nullptr;
}

void SettingsLog(const std::string& line) {
    if (g_sink)
        g_sink(line);
}
