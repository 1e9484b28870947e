#pragma once
// The link's Unix sockets on the event loop, on plain POSIX calls: Qt Network's local sockets would load that
// library and the Kerberos and proxy libraries it brings at every start of the agent, browser or none.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One connected stream socket. Bytes written are sent at once as far as the socket takes them, the rest as it
// drains; what arrives is kept until readAll().
class UnixStream : public QObject {
    Q_OBJECT
public:
    // Takes over fd, a connected stream socket (made non-blocking and close-on-exec).
    explicit UnixStream(int fd, QObject* parent = nullptr);
    ~UnixStream() override;

    int descriptor() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    QByteArray readAll();
    void write(const char* data, qsizetype size);
    // Closes at once; unsent bytes are dropped and closed() is not emitted.
    void abort();

signals:
    void readyRead();
    // The peer closed its side, or the socket failed; whatever came before was announced by readyRead first.
    void closed();

private:
    void receive();
    void sendQueued();
    void fail();

    int m_fd;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QByteArray m_in;
    QByteArray m_out;
};

// A listening socket at a path only its owner may use (0600).
class UnixListener : public QObject {
    Q_OBJECT
public:
    explicit UnixListener(QObject* parent = nullptr);
    ~UnixListener() override;

    // Binds path, made 0600 before it appears there; false with the reason in errorString().
    bool listen(const QString& path);
    // Stops listening and removes the path.
    void close();
    const QString& errorString() const { return m_error; }

signals:
    // A connection came; the receiver owns fd.
    void accepted(int fd);

private:
    void acceptAll();

    int m_fd = -1;
    QString m_path;
    QString m_error;
    QSocketNotifier* m_notifier = nullptr;
};

// Whether something listens at path: a connect answers at once, refused or accepted; timeoutMs bounds a listener
// that hangs.
bool UnixSocketAnswers(const QString& path, int timeoutMs);
