// The topmost band changes without moving, resizing or hiding the window.
#include "ui/platform/topmost.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Switches the topmost state of a tool window, once hidden and once shown, and after each switch
// checks that only the stay-on-top flag followed.
TEST(Topmost, setAndClear_keepGeometryAndVisibility) {
    for (bool shown : {false, true}) {
        QWidget window(nullptr, Qt::Tool);
        window.setGeometry(120, 80, 300, 100);
        if (shown)
            window.show();
        QCoreApplication::processEvents();
        // The repeated true covers setting a state already held; the last one covers setting it
        // again after a clear.
        for (bool on : {true, true, false, true}) {
            setTopmost(&window, on);
            QCoreApplication::processEvents();
            EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
            EXPECT_EQ(window.geometry(), QRect(120, 80, 300, 100)) << shown << on;
            EXPECT_EQ(window.isVisible(), shown);
            EXPECT_EQ(window.windowType(), Qt::Tool);
        }
    }
}

} // namespace
