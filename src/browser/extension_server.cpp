#include "extension_server.h"

#include "browser_log.h"
#include "extension_connection.h"
#include "host/link_paths.h"

#include "unix_socket.h"

#include <QFile>

#include <cstdio>

namespace {

// A connect to a Unix socket answers at once, refused or accepted; the wait only bounds a listener that hangs.
constexpr int ProbeMs = 300;

void sayOnce(const QString& text) {
    // The user sees this without enabling the link's diagnostics: a second agent works without a picture.
    std::fprintf(stderr, "roamling: %s\n", text.toLocal8Bit().constData());
    qCWarning(lcBrowser) << text;
}

} // namespace

ExtensionServer::ExtensionServer(QObject* parent) : QObject(parent), m_server(new UnixListener(this)) {
    connect(m_server, &UnixListener::accepted, this, &ExtensionServer::accept);
}

ExtensionServer::~ExtensionServer() {
    if (m_state != State::Listening)
        return;
    m_server->close(); // the path goes with it: no host waits on a listener that has gone
}

ExtensionServer::State ExtensionServer::listen(const QString& path) {
    m_path = path;
    if (path.isEmpty()) {
        sayOnce(QStringLiteral("no private runtime folder for the browser link; the agent cannot see the browser"));
        return m_state = State::Failed;
    }
    if (QFile::exists(path)) {
        if (UnixSocketAnswers(path, ProbeMs)) {
            sayOnce(QStringLiteral("another Roamling already talks to this browser (%1); this one cannot see it")
                        .arg(path));
            return m_state = State::Taken;
        }
        QFile::remove(path); // left by an agent that died
    }
    if (!m_server->listen(path)) {
        sayOnce(QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString()));
        return m_state = State::Failed;
    }
    return m_state = State::Listening;
}

void ExtensionServer::accept(int fd) {
    auto* socket = new UnixStream(fd);
    if (!PeerIsSameUser(fd)) {
        qCWarning(lcBrowser) << "extension link: refused a connection from another user";
        delete socket;
        return;
    }
    emit connected(new ExtensionConnection(socket, this));
}
