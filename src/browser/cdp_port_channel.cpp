#include "cdp_port_channel.h"

#include "detached_launch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QWebSocket>

namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

} // namespace

CdpPortChannel::CdpPortChannel(const QString& program, const QStringList& args, const QString& profileDir,
                               QObject* parent)
    : CdpChannel(parent), m_program(program), m_args(args), m_profileDir(profileDir) {
    m_network = new QNetworkAccessManager(this);
    // The debugging port is on this machine: a configured proxy must not see it.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &CdpPortChannel::poll);
}

void CdpPortChannel::send(const QByteArray& message) {
    if (state() == State::Closed)
        return;
    if (isConnected())
        m_socket->sendTextMessage(QString::fromUtf8(message));
    else
        m_unsent.append(message);
}

CdpPortChannel::~CdpPortChannel() {
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

std::unique_ptr<CdpPortChannel> CdpPortChannel::start(const QString& program, const QStringList& args,
                                                      const QString& profileDir, QObject* parent) {
    if (profileDir.isEmpty())
        return nullptr;
    std::unique_ptr<CdpPortChannel> channel(new CdpPortChannel(program, args, profileDir, parent));
    channel->begin();
    return channel;
}

bool CdpPortChannel::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString CdpPortChannel::portFile() const {
    return m_profileDir + QStringLiteral("/DevToolsActivePort");
}

quint16 CdpPortChannel::readPort(const QString& file) {
    const QByteArray text = readSmallFile(file);
    bool ok = false;
    const uint port = text.split('\n').value(0).trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

void CdpPortChannel::begin() {
    const quint16 existing = readPort(portFile());
    if (existing == 0) {
        launch();
        return;
    }
    m_port = existing;
    probe(existing, [this](const QString& path) {
        if (!path.isEmpty()) {
            m_reused = true;
            connectSocket(m_port, path);
            return;
        }
        launch();
    });
}

void CdpPortChannel::launch() {
    // A port file left by a browser that has gone would look valid, and its port may belong to someone else now.
    QFile::remove(portFile());
    m_port = 0;
    // Detached: this browser is meant to outlive the agent.
    if (!LaunchDetached(m_program, m_args)) {
        fail();
        return;
    }
    m_launchedAt = QDateTime::currentMSecsSinceEpoch();
    m_poll.start();
}

void CdpPortChannel::poll() {
    if (QDateTime::currentMSecsSinceEpoch() - m_launchedAt > StartTimeoutMs) {
        fail();
        return;
    }
    if (m_probing)
        return;
    const quint16 port = readPort(portFile());
    if (port == 0)
        return;
    m_probing = true;
    probe(port, [this, port](const QString& path) {
        m_probing = false;
        if (path.isEmpty() || !m_poll.isActive())
            return;
        m_poll.stop();
        m_port = port;
        connectSocket(port, path);
    });
}

void CdpPortChannel::probe(quint16 port, std::function<void(QString)> done) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QStringLiteral("/json/version"));
    QNetworkRequest request(url);
    request.setTransferTimeout(ReadTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QJsonObject version = QJsonDocument::fromJson(reply->readAll()).object();
        const QUrl ws(version.value(QLatin1String("webSocketDebuggerUrl")).toString());
        const bool ok = reply->error() == QNetworkReply::NoError && ws.isValid() &&
                        ws.scheme() == QLatin1String("ws") && ws.path().startsWith(QLatin1String("/devtools/"));
        done(ok ? ws.path() : QString());
    });
}

void CdpPortChannel::connectSocket(quint16 port, const QString& path) {
    // The default constructor sends no Origin header, which Chromium would refuse.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        const auto unsent = std::move(m_unsent);
        m_unsent.clear();
        for (const QByteArray& message : unsent)
            m_socket->sendTextMessage(QString::fromUtf8(message));
        setOpen();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { emit messageReceived(message.toUtf8()); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& message) { emit messageReceived(message); });
    connect(m_socket, &QWebSocket::disconnected, this, &CdpPortChannel::fail);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &CdpPortChannel::fail);
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    m_socket->open(url);
    // QWebSocket has no handshake time-out of its own: a port that takes the connection and never answers the
    // upgrade would keep every request waiting for ever.
    QTimer::singleShot(ReadTimeoutMs, m_socket, [this] {
        if (!isConnected())
            fail();
    });
}

void CdpPortChannel::fail() {
    m_poll.stop();
    m_unsent.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    setClosed();
}
