#pragma once
// One browser profile on the link: its host's socket, what the extension last said, and the commands in flight.
// Every command gets exactly one answer: the browser's reply, or a synthetic one when it times out or the
// connection ends first; a reply that comes after that is dropped.

#include "host/link_frame.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class UnixStream;
class QTimer;

// The tab on show as the extension reports it.
struct ExtensionTab {
    qint64 id = -1;
    qint64 windowId = -1;
    QString url;
    QString title;
    bool loading = false;
    bool incognito = false;
};

struct CommandResult {
    enum class Status { Ok, Refused, Closed, TimedOut };
    Status status = Status::Closed;
    QJsonObject reply; // the browser's reply (also for Refused)
    bool ok() const { return status == Status::Ok; }
};

class ExtensionConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int NavigateTimeoutMs = 10000;
    static constexpr int ReadTimeoutMs = 2000;

    using Done = std::function<void(const CommandResult& result)>;

    // Takes over socket (made its child).
    explicit ExtensionConnection(UnixStream* socket, QObject* parent = nullptr);
    ~ExtensionConnection() override;

    // Sends {"id":N,"cmd":cmd,...fields}; done runs once, from the event loop, never inside this call.
    void send(const QString& cmd, const QJsonObject& fields, int timeoutMs, Done done);

    bool isOpen() const { return m_open; }
    // True once the host said anything: a connection that never speaks (another agent looking whether the socket
    // answers) is no browser.
    bool greeted() const { return m_greeted; }
    // "chromium" or "firefox" once the extension said hello.
    const QString& browserFamily() const { return m_family; }
    qint64 hostPid() const { return m_hostPid; }
    qint64 browserPid() const { return m_browserPid; }
    // True once any state message came.
    bool hasState() const { return m_hasState; }
    bool focused() const { return m_focused; }
    // What caused the last state message ("focus", "updated", ...).
    const QString& reason() const { return m_reason; }
    // The tab on show, nullopt when the browser reported none.
    const std::optional<ExtensionTab>& tab() const { return m_tab; }

    // Frames that were dropped (not one JSON object, an unknown shape, too large to send).
    int droppedFrames() const { return m_dropped; }

signals:
    // The first message came.
    void greeting();
    // A state message came (the tab on show or the focus may have changed).
    void stateChanged();
    // The host ended the connection, or it broke; emitted once.
    void closed();

private:
    struct Pending {
        Done done;
        QTimer* timer = nullptr;
    };
    void readFrames();
    void handle(const QJsonObject& message);
    void handleState(const QJsonObject& message);
    void finish(qint64 id, const CommandResult& result);
    void drop(const char* why);
    void close();

    UnixStream* m_socket;
    FrameReader m_reader;
    QHash<qint64, Pending> m_pending;
    qint64 m_nextId = 1;
    bool m_open = true;
    bool m_greeted = false;
    QString m_family;
    qint64 m_hostPid = 0;
    qint64 m_browserPid = 0;
    bool m_hasState = false;
    bool m_focused = false;
    QString m_reason;
    std::optional<ExtensionTab> m_tab;
    int m_dropped = 0;
};
