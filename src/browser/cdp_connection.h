#pragma once
// One DevTools protocol conversation: numbered commands, each answered once (result, error, time-out or close),
// and events. The bytes travel elsewhere: the owner supplies a writer and feeds in every complete message.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QTimer;

struct CdpReply {
    enum class Status { Result, Error, TimedOut, Closed };
    Status status = Status::Closed;
    QJsonObject result;   // for Result
    int errorCode = 0;    // for Error
    QString errorMessage; // for Error

    bool ok() const { return status == Status::Result; }
    // The browser said no: a protocol error, or a navigation that answered with an error text.
    bool refused() const;
};

class CdpConnection : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<bool(const QByteArray& message)>;
    using ReplyCallback = std::function<void(const CdpReply&)>;

    explicit CdpConnection(QObject* parent = nullptr);
    ~CdpConnection() override;

    void setWriter(Writer writer) { m_writer = std::move(writer); }

    // Sends a command (in a session when sessionId is not empty). done runs exactly once, always from the event
    // loop or from receive()/close(), never inside send(); it is dropped when the connection is destroyed.
    void send(const QString& method, const QJsonObject& params, const QString& sessionId, int timeoutMs,
              ReplyCallback done);

    // One complete message from the browser. Anything that is not a well-formed reply or event is dropped.
    void receive(const QByteArray& message);

    // Fails every pending command with Closed; later commands fail the same way.
    void close();

    bool isOpen() const { return m_open; }
    int pendingCount() const { return int(m_pending.size()); }

signals:
    void eventReceived(const QString& method, const QJsonObject& params, const QString& sessionId);

private:
    struct Pending {
        ReplyCallback done;
        QTimer* timer = nullptr;
    };
    void finish(int id, const CdpReply& reply);
    void failLater(ReplyCallback done);

    Writer m_writer;
    std::map<int, Pending> m_pending;
    int m_nextId = 1;
    bool m_open = true;
};

// Splits a byte stream into NUL-terminated messages, as the debugging pipe frames them.
class NulFramer {
public:
    QList<QByteArray> push(const QByteArray& bytes);
    qsizetype buffered() const { return m_buffer.size(); }

    // A message that grows past this without its terminator is dropped, so a broken peer cannot eat memory.
    static constexpr qsizetype MaxMessage = qsizetype(64) * 1024 * 1024;

private:
    QByteArray m_buffer;
    bool m_skipping = false; // inside an oversized message: drop up to its terminator
};
