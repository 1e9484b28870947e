// gtest main for the Firefox extension-link tests: the display and the bus first, then the agent's application on it.
#include "test_desktop.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Discovery only lists the tests: no display for that.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--gtest_list_tests"))
            return RUN_ALL_TESTS();
    }
    TestDesktop desktop;
    if (!desktop.ok()) {
        std::fprintf(stderr, "no Xvfb display with openbox: the tests skip\n");
        qunsetenv("DISPLAY");
    }
    qputenv("QT_QPA_PLATFORM", desktop.ok() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-tests"));
    return RUN_ALL_TESTS();
}
