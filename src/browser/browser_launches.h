#pragma once
// Starts of the browser that the link waits on: a start is under way from its launch until the browser connects, its
// process ends, or the wait runs out. Starts that end at once, again and again, are told once, so a browser that
// cannot start gets a message instead of a silent click.

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

struct BrowserLauncher {
    // Runs the browser with urls as its arguments (none: a plain start); the process id, 0 when it cannot be run.
    std::function<qint64(const QStringList& urls)> launch;
    // True while the process pid runs.
    std::function<bool(qint64 pid)> running;
};

class BrowserLaunches : public QObject {
    Q_OBJECT
public:
    struct Times {
        int connectWaitMs = 20000; // a browser may take that long to start and load its extension
        int quickEndMs = 5000;     // a process that ends sooner than this without connecting counts as a failure
        int watchMs = 250;
    };
    static constexpr int FailuresTold = 3;

    BrowserLaunches(BrowserLauncher launcher, Times times, QObject* parent = nullptr);

    // Launches and waits on it; false when it could not be run (then nothing is under way).
    bool start(const QStringList& urls);
    // Runs the browser with urls for a browser that is connected already (it hands them to its running instance):
    // nothing waits on it, and its quick end is no failure.
    void handOver(const QStringList& urls);
    bool underWay() const { return m_pid != 0; }
    // A browser connected: the start succeeded, failures start counting again.
    void connected();

signals:
    // The start under way ended without a connection.
    void ended();
    // FailuresTold starts in a row ended at once without a connection; emitted once until a browser connects.
    void failing();

private:
    void watch();
    void finish(bool quick);

    BrowserLauncher m_launcher;
    Times m_times;
    qint64 m_pid = 0;
    QElapsedTimer m_since;
    QTimer m_watch;
    int m_quickEnds = 0;
    bool m_told = false;
};
