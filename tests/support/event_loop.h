#pragma once
// Runs the Qt event loop from a test until a condition holds or a deadline passes.
//
// Two forms, because code under test may act on whether a loop is running (QThread::loopLevel()):
// spinUntil/spinFor turn the loop without entering one, as before the agent's exec() or after it has returned;
// runLoopUntil/runLoopFor turn it inside a running QEventLoop, as while the agent runs, where deleteLater() is
// carried out too.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace event_loop_detail {

// Short enough that a test reacts promptly once done() holds.
inline constexpr int SliceMs = 10;

template <class Turn> bool until(const std::function<bool()>& done, int timeoutMs, Turn turn) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        turn();
    return done();
}

} // namespace event_loop_detail

// Processes events until done() holds or timeoutMs pass, outside any running loop; returns done().
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
    return event_loop_detail::until(
        done, timeoutMs, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, event_loop_detail::SliceMs); });
}

inline void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// Runs a QEventLoop until done() holds or timeoutMs pass; returns done().
inline bool runLoopUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
    return event_loop_detail::until(done, timeoutMs, [] {
        QEventLoop loop;
        QTimer::singleShot(event_loop_detail::SliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    });
}

inline void runLoopFor(int ms) {
    runLoopUntil([] { return false; }, ms);
}
