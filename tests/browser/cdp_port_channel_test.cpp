// The loopback-port link reusing a browser whose port file answers, against a stand-in debugging port.

#include "browser/cdp_port_channel.h"
#include "browser/chromium_link.h"
#include "event_loop.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Answers /json/version; a WebSocket upgrade is either completed or left hanging. Nothing is ever answered on the
// WebSocket itself.
class DebugPortStandIn : public QObject {
public:
    // No port is given to listen(), so the system picks a free one and port() reports it. Tests
    // that run side by side do not collide.
    explicit DebugPortStandIn(bool completesHandshake) : m_completesHandshake(completesHandshake) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool upgraded = false;

private:
    // The first bytes decide what a read is: a GET with an upgrade header opens the WebSocket,
    // another GET gets the version JSON, and the rest is left without an answer.
    void answer(QTcpSocket* socket) {
        const QByteArray request = socket->readAll();
        if (!request.startsWith("GET "))
            return; // frames after the handshake
        if (!request.toLower().contains("upgrade: websocket")) {
            // The address in the body names this server's own port, so a client that follows it
            // comes back here with the upgrade request.
            const QByteArray body = R"({"webSocketDebuggerUrl":"ws://127.0.0.1:)" + QByteArray::number(port()) +
                                    R"(/devtools/browser/standin"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        // Set before the hang is decided, so the test can wait for it in both cases.
        upgraded = true;
        if (!m_completesHandshake)
            return;
        // Splitting at the line feed leaves a carriage return at the end, which trimmed() removes;
        // one stray byte in the key would change the hash below.
        QByteArray key;
        for (const QByteArray& line : request.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        // The client compares this with a value made from its own key, so it has to be the raw
        // digest in Base64, not hex text.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
    }

    QTcpServer m_server;
    bool m_completesHandshake;
};

struct HandshakeCase {
    const char* name;
    bool completesHandshake;
    // What isAlive() must say after the request has ended without a page: false for a handshake
    // that hangs, true for an open socket that stays silent.
    bool staysAlive;
};

// GoogleTest calls this to show a failing case by its name instead of by the raw bytes of the
// struct.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

class CdpPortHandshake : public testing::TestWithParam<HandshakeCase> {};

// A port that takes the connection and never finishes the WebSocket handshake must not keep requests waiting for
// ever: the monitor would never poll again, and every click would be queued for a browser that never comes.
TEST_P(CdpPortHandshake, requestsEndInTime_whetherOrNotTheHandshakeCompletes) {
    const HandshakeCase& c = GetParam();
    DebugPortStandIn standIn(c.completesHandshake);
    QTemporaryDir profile;
    QFile portFile(profile.filePath("DevToolsActivePort"));
    ASSERT_TRUE(portFile.open(QIODevice::WriteOnly));
    // The port stands on the first line and the WebSocket path on the second. The program passed
    // to start() does not exist, so an upgrade can be reached only through this file.
    portFile.write(QByteArray::number(standIn.port()) + "\n/devtools/browser/standin");
    portFile.close();

    auto channel = CdpPortChannel::start(profile.filePath("no-browser"), {}, profile.path());
    ASSERT_TRUE(channel);
    const CdpPortChannel* port = channel.get();
    auto transport = std::make_unique<ChromiumLink>(std::move(channel));
    transport->setTimeouts({500, 300, 100});
    ASSERT_TRUE(spinUntil([&] { return standIn.upgraded; }, 3000));
    EXPECT_TRUE(port->reusedBrowser());

    int calls = 0;
    // Filled beforehand, so that the check for no page passes only if the callback really handed
    // over an empty answer.
    std::optional<PageInfo> page{PageInfo{}};
    QElapsedTimer clock;
    clock.start();
    transport->requestCurrentPage([&](std::optional<PageInfo> answer) {
        ++calls;
        page = answer;
    });
    EXPECT_TRUE(spinUntil([&] { return calls > 0; }, 4000));
    EXPECT_LT(clock.elapsed(), 3000);
    // Gives a second, late answer time to show up before the count is checked.
    spinFor(100);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(page);
    EXPECT_EQ(transport->isAlive(), c.staysAlive);
}

INSTANTIATE_TEST_SUITE_P(StandIn, CdpPortHandshake,
                         testing::Values(HandshakeCase{"handshakeHangs", false, false},
                                         HandshakeCase{"connectedButSilent", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
