// gtest main for tests that need a QApplication (widgets, event loop). Widget tests run offscreen.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Run by hand as by ctest: the page icon cache finds the build's decoder.
    if (qEnvironmentVariableIsEmpty("ROAMLING_ICON_DECODER"))
        qputenv("ROAMLING_ICON_DECODER", ROAMLING_ICON_DECODER);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
