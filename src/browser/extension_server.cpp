#include "extension_server.h"

#include "browser_log.h"
#include "extension_connection.h"
#include "host/link_paths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

namespace {

// A connect to a Unix socket answers at once, refused or accepted; the wait only bounds a listener that hangs.
constexpr int ProbeMs = 300;

bool answers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool live = probe.waitForConnected(ProbeMs);
    probe.abort();
    return live;
}

void sayOnce(const QString& text) {
    // The user sees this without enabling the link's diagnostics: a second agent works without a picture.
    std::fprintf(stderr, "roamling: %s\n", text.toLocal8Bit().constData());
    qCWarning(lcBrowser) << text;
}

} // namespace

ExtensionServer::ExtensionServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ExtensionServer::accept);
}

ExtensionServer::~ExtensionServer() {
    if (m_state != State::Listening)
        return;
    m_server->close();
    // close() removes the path too; said again so that no Qt version's leftover keeps a host on a dead listener.
    QFile::remove(m_path);
}

ExtensionServer::State ExtensionServer::listen(const QString& path) {
    m_path = path;
    if (path.isEmpty()) {
        sayOnce(QStringLiteral("no private runtime folder for the browser link; the agent cannot see the browser"));
        return m_state = State::Failed;
    }
    if (QFile::exists(path)) {
        if (answers(path)) {
            sayOnce(QStringLiteral("another Roamling already talks to this browser (%1); this one cannot see it")
                        .arg(path));
            return m_state = State::Taken;
        }
        QLocalServer::removeServer(path); // left by an agent that died
    }
    if (!m_server->listen(path)) {
        sayOnce(QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString()));
        return m_state = State::Failed;
    }
    // Qt leaves the socket 0700; nothing is ever run from it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return m_state = State::Listening;
}

void ExtensionServer::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            qCWarning(lcBrowser) << "extension link: refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        emit connected(new ExtensionConnection(socket, this));
    }
}
