#pragma once
// The agent's end of the browser link: a Unix socket only this user can reach. A path left by an agent that died is
// taken over; one that still answers belongs to another agent of this user, which keeps it. On destruction the path
// is removed, so a host never waits on a listener that has gone.

#include <QObject>
#include <QString>

class UnixListener;
class ExtensionConnection;

class ExtensionServer : public QObject {
    Q_OBJECT
public:
    enum class State { Listening, Taken, Failed };

    explicit ExtensionServer(QObject* parent = nullptr);
    ~ExtensionServer() override;

    // Listens on path (mode 0600); says once on standard error why not.
    State listen(const QString& path);
    State state() const { return m_state; }
    const QString& path() const { return m_path; }

signals:
    // A host of this user connected; the connection is a child of the server until the receiver reparents it.
    void connected(ExtensionConnection* connection);

private:
    void accept(int fd);

    UnixListener* m_server;
    QString m_path;
    State m_state = State::Failed;
};
