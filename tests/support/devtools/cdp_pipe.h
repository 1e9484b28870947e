#pragma once
// Chromium over --remote-debugging-pipe, as a floor client: the browser reads fd 3 and writes fd 4, each message
// JSON ended by NUL; numbered commands, each answered once (result, error, or the pipe's end), and events. Nothing
// listens on a port; the browser ends with this object.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QProcess;
class QSocketNotifier;

namespace devtools {

struct CdpReply {
    bool ok = false;    // a result came
    QJsonObject result; // its result
    QString error;      // the browser's error message, or "closed" when the pipe ended first
};

// Splits a byte stream into NUL-terminated messages; a message past MaxMessage without its end is dropped.
class NulFramer {
public:
    QList<QByteArray> push(const QByteArray& bytes);
    static constexpr qsizetype MaxMessage = qsizetype(64) * 1024 * 1024;

private:
    QByteArray m_buffer;
    bool m_skipping = false;
};

class CdpPipe : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CdpReply&)>;

    // Starts program with args (--remote-debugging-pipe added) in env; nullptr when the pipes cannot be made.
    static std::unique_ptr<CdpPipe> start(const QString& program, const QStringList& args,
                                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // Asks the browser to close and waits for it, killing it after a grace period.
    ~CdpPipe() override;

    // done runs once from the event loop (never inside send); sessionId empty for the browser target.
    void send(const QString& method, const QJsonObject& params, const QString& sessionId, Done done);
    qint64 processId() const;
    bool isOpen() const { return m_writeFd >= 0; }

    static constexpr int CloseGraceMs = 3000;

signals:
    void eventReceived(const QString& method, const QJsonObject& params, const QString& sessionId);
    void closed();

private:
    CdpPipe() = default;
    bool launch(const QString& program, const QStringList& args, const QProcessEnvironment& env);
    void write(const QByteArray& message);
    void flush();
    void readAvailable();
    void receive(const QByteArray& message);
    void ended();

    QProcess* m_process = nullptr;
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_outgoing;
    NulFramer m_framer;
    std::map<int, Done> m_pending;
    int m_nextId = 1;
};

} // namespace devtools
