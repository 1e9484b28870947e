#pragma once
// Watches whether the event loop keeps turning: a 10 ms timer notes the longest pause between its ticks.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

class EventLoopGap {
public:
    EventLoopGap() {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }

    // Runs the event loop for ms milliseconds, calling poke every pokeMs (clicks, polls) meanwhile.
    void run(int ms, int pokeMs, const std::function<void()>& poke) {
        QEventLoop loop;
        QTimer poker;
        QObject::connect(&poker, &QTimer::timeout, [&] { poke(); });
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        m_clock.start();
        m_last = 0;
        m_ticker.start();
        poker.start(pokeMs);
        loop.exec();
        poker.stop();
        m_ticker.stop();
        // A pause that was still going on when the loop ended counts too.
        m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
    }

    qint64 longestMs() const { return m_longest; }
    int ticks() const { return m_ticks; }

    // Far above a normal tick and far below what a user would call frozen.
    static constexpr qint64 BoundMs = 500;

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};
