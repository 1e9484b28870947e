// Raising another program's window by its process id, on a real X server without a window manager (Xvfb): the
// windows are the root's children, restacked directly.
#include "ui/platform/window_raise.h"
#include "x_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// The root's children, bottom first.
std::vector<xcb_window_t> stacking() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    std::vector<xcb_window_t> out;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        out.assign(children, children + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return out;
}

qsizetype positionOf(const QWidget& w) {
    const auto order = stacking();
    const auto it = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(w.winId()));
    return it == order.end() ? -1 : it - order.begin();
}

// Turns the event loop until done holds, for at most five seconds.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool exposed(const QWidget& w) {
    return w.windowHandle() && w.windowHandle()->isExposed();
}

TEST(RaiseProcessWindow, theWindowTitledSo_comesAboveTheOthers_ofThatProcessOnly) {
    if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        GTEST_SKIP() << "no X11 display";
    QWidget first;
    first.setWindowTitle("Wanted page - Browser");
    first.resize(200, 100);
    QWidget second;
    second.setWindowTitle("Another page - Browser");
    second.resize(200, 100);
    first.show();
    ASSERT_TRUE(waitUntil([&] { return exposed(first); }));
    second.show();
    ASSERT_TRUE(waitUntil([&] { return exposed(second); }));
    ASSERT_GT(positionOf(second), positionOf(first));

    EXPECT_TRUE(RaiseProcessWindow(QCoreApplication::applicationPid(), "Wanted page"));
    EXPECT_TRUE(waitUntil([&] { return positionOf(first) > positionOf(second); }));
    // No title that fits: the top-most of the process's windows, which is already on top. The raise goes out on
    // Qt's own connection, and the server answers one client's requests in order, so the stacking read next
    // already shows anything it did.
    EXPECT_TRUE(RaiseProcessWindow(QCoreApplication::applicationPid(), "Nothing like it"));
    EXPECT_GT(positionOf(first), positionOf(second));
    EXPECT_FALSE(RaiseProcessWindow(0, "Wanted page"));
    EXPECT_FALSE(RaiseProcessWindow(QCoreApplication::applicationPid() + 100000, "Wanted page"));
}

} // namespace

int main(int argc, char** argv) {
    // A display of the test's own (unless the run has one), and the real X11 platform, not offscreen.
    QProcess xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        if (const QString display = StartXvfb(xvfb, QStringLiteral("1024x768x24")); !display.isEmpty())
            qputenv("DISPLAY", display.toUtf8());
    }
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return status;
}
