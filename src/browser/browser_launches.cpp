/*
 * One start is tracked at a time through its process id, where 0 means none is under way. A timer
 * polls that process until a connection is reported, the process is gone or the wait runs out. The
 * count of quick ends outlives the single start, so repeated failures add up.
 */
#include "browser_launches.h"

#include "browser_log.h"

BrowserLaunches::BrowserLaunches(BrowserLauncher launcher, Times times, QObject* parent)
    : QObject(parent), m_launcher(std::move(launcher)), m_times(times) {
    m_watch.setInterval(m_times.watchMs);
    connect(&m_watch, &QTimer::timeout, this, &BrowserLaunches::watch);
}

bool BrowserLaunches::start(const QStringList& urls) {
    const qint64 pid = m_launcher.launch ? m_launcher.launch(urls) : 0;
    if (pid == 0) {
        qCWarning(lcBrowser) << "extension link: the browser could not be started";
        return false;
    }
    qCInfo(lcBrowser) << "extension link: started the browser, pid" << pid << "for" << urls
                      << (m_quickEnds > 0 ? "after a start that ended at once" : "");
    m_pid = pid;
    m_since.start();
    m_watch.start();
    return true;
}

void BrowserLaunches::handOver(const QStringList& urls) {
    qCInfo(lcBrowser) << "extension link: handing" << urls << "to the browser's command line";
    if (m_launcher.launch)
        m_launcher.launch(urls);
}

void BrowserLaunches::connected() {
    m_pid = 0;
    m_watch.stop();
    m_quickEnds = 0;
    m_told = false;
}

void BrowserLaunches::watch() {
    if (m_pid == 0)
        return;
    // Without a running callback, only the wait below can end the start.
    if (m_launcher.running && !m_launcher.running(m_pid)) {
        finish(m_since.elapsed() < m_times.quickEndMs);
        return;
    }
    if (m_since.elapsed() >= m_times.connectWaitMs)
        finish(false);
}

void BrowserLaunches::finish(bool quick) {
    m_pid = 0;
    m_watch.stop();
    // Only an unbroken row counts: quick, quick, slow leaves 0, while a third quick end reaches
    // FailuresTold.
    m_quickEnds = quick ? m_quickEnds + 1 : 0;
    qCInfo(lcBrowser) << "extension link: the browser's start ended without a connection" << (quick ? "at once" : "");
    // The state is already cleared here, so a directly connected slot may call start() again.
    emit ended();
    if (m_quickEnds >= FailuresTold && !m_told) {
        m_told = true;
        emit failing();
    }
}
