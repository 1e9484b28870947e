// gtest main for the suites that drive a desktop (test_desktop.h): the X server, window manager and session bus
// first, then the agent's application on them.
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
    std::optional<TestDesktop> desktop(std::in_place);
    g_ready = desktop->ok();
    if (!g_ready) {
        std::fprintf(stderr, "no Xvfb display with openbox, xdotool, xprop and a session bus: the tests skip\n");
        desktop.reset();
        qunsetenv("DISPLAY");
    }
    qputenv("QT_QPA_PLATFORM", g_ready ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    // The agent's own name: its profile and icon folders are where the real program keeps them.
    QApplication::setApplicationName(QStringLiteral("roamling"));
    return RUN_ALL_TESTS();
}
