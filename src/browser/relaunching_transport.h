#pragma once
// Any browser link, made to come back: a page request when the browser the agent started has gone (closed by the
// user, crashed, killed) starts it again exactly as start-up did, then shows the page. A monitor tick never starts
// it: the user may have closed it on purpose. A page asked for that the browser took but never showed before it went
// is shown by the next one. Only one start runs at a time, so one agent never has two browsers.

#include "browser_transport.h"

#include <functional>
#include <memory>
#include <vector>

class RelaunchingTransport : public BrowserTransport {
    Q_OBJECT
public:
    using Started = std::function<void(std::unique_ptr<BrowserTransport> transport)>;
    // Starts the browser and calls done once with its link, or nullptr when it could not be started. done may run
    // at once or later from the event loop.
    using Starter = std::function<void(QObject* parent, Started done)>;

    enum class State { Gone, Starting, Live };

    explicit RelaunchingTransport(Starter starter, QObject* parent = nullptr);
    ~RelaunchingTransport() override;

    // The start at the agent's start-up.
    void start();

    void openUrl(const QString& url) override;
    void openInBackground(const QStringList& urls) override;
    void requestCurrentPage(PageCallback done) override;
    // Asks the browser running now; a browser that has gone has no tab to show, and is not started to look.
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    bool isAlive() const override { return state() == State::Live; }
    // Passed on to the link running now and to every later one.
    void setIconWanted(IconWanted wanted) override;
    void setWindowRaiser(WindowRaiser raiser) override;

    State state() const;
    // The link to the browser running now, nullptr while there is none.
    BrowserTransport* current() const { return m_state == State::Starting ? nullptr : m_current.get(); }
    int starts() const { return m_starts; }
    // The link inside transport when it is one of these, else transport itself.
    static BrowserTransport* currentOf(BrowserTransport* transport) {
        auto* relaunching = qobject_cast<RelaunchingTransport*>(transport);
        return relaunching ? relaunching->current() : transport;
    }

private:
    using Request = std::function<void(BrowserTransport& link)>;
    // Runs request on the live link, or queues it and starts the browser when it has gone.
    void pageRequest(Request request);
    void started(std::unique_ptr<BrowserTransport> transport);

    Starter m_starter;
    std::unique_ptr<BrowserTransport> m_current;
    State m_state = State::Gone;
    std::vector<Request> m_queued;
    int m_starts = 0;
    std::shared_ptr<bool> m_guard = std::make_shared<bool>(true);
};
