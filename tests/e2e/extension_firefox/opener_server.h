#pragma once
// A page that opens another with window.open when clicked anywhere, as a link "in a new window" or a sign-in
// button does: /tab?to=<url> opens it in a tab, /popup?to=<url> in a popup window of its own. On 127.0.0.1, beside
// the test server that serves the pages it opens.

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

class OpenerServer {
public:
    OpenerServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    QString tabOpener(const QString& to) const { return url("/tab", to); }
    QString popupOpener(const QString& to) const { return url("/popup", to); }

private:
    QString url(const QString& path, const QString& to) const {
        QUrl u(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("to"), to);
        u.setQuery(q);
        return u.toString(QUrl::FullyEncoded);
    }
    static void answer(QTcpSocket* socket) {
        const QByteArray head = socket->readAll();
        const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
        const QUrl target(QStringLiteral("http://x") + QString::fromLatin1(line.value(1)));
        const QString to = QUrlQuery(target).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
        const bool popup = target.path() == QLatin1String("/popup");
        const QByteArray features = popup ? ", '_blank', 'width=500,height=400'" : "";
        const QByteArray body = "<!DOCTYPE html><html><head><title>Opener</title></head><body style=\"margin:0\">"
                                "<button style=\"width:100vw;height:100vh\" onclick=\"window.open('" +
                                QUrl(to).toEncoded() + "'" + features + ")\">open</button></body></html>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};
