// gtest main for the suites that drive a desktop (test_desktop.h): the X server, window manager and, built with
// ROAMLING_DESKTOP_SESSION_BUS, a session bus first, then the agent's application on them.
#include "test_desktop.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace {
bool g_ready = false;
}

bool TestDesktopReady() {
    return g_ready;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no desktop.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
#ifdef ROAMLING_DESKTOP_SESSION_BUS
    std::optional<TestDesktop> desktop(std::in_place, true);
#else
    std::optional<TestDesktop> desktop(std::in_place, false);
#endif
    g_ready = desktop->ok();
    if (!g_ready) {
        std::fprintf(
            stderr,
            "no Xvfb display with openbox, xdotool and xprop (and a session bus, when asked for): the tests skip\n");
        desktop.reset();
        qunsetenv("DISPLAY");
    }
    qputenv("QT_QPA_PLATFORM", g_ready ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    // The agent's own name: its profile and icon folders are where the real program keeps them.
    QApplication::setApplicationName(QStringLiteral("roamling"));
    return RUN_ALL_TESTS();
}
