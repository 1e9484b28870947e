/*
 * Serves generated HTML pages with known titles, and one icon, over HTTP on the loopback
 * interface. Bytes of a connection are gathered until the request head is complete; the target is
 * then logged and announced, and one response is written before the connection closes. Progress is
 * kept in dynamic properties of the socket, so connections do not disturb each other. Everything
 * runs from the event loop, so a test has to keep one spinning, as waitForRequest does, for a page
 * to be served.
 */
#include "test_http_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, so servers of tests running side by side do not
    // collide; port() gives the number chosen.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::isListening() const {
    return m_server->isListening();
}
quint16 TestHttpServer::port() const {
    return m_server->serverPort();
}

QString TestHttpServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
}

// Compares the whole target, query included, and returns at once when it was requested earlier.
// Each round ends on a new request or after 20 ms, so the time limit is looked at even when
// nothing arrives.
bool TestHttpServer::waitForRequest(const QString& pathAndQuery, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!m_requests.contains(pathAndQuery) && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        // The loop is the receiver, so this connection goes away with it at the end of each round.
        connect(this, &TestHttpServer::requested, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_requests.contains(pathAndQuery);
}

// Also decides which paths exist: "Not Found" leads to a 404, while an empty title is a real page
// without a title element. The query is ignored, so "/page12?x=1" gives "Test Page 12".
QString TestHttpServer::titleOf(const QString& pathAndQuery) {
    const QString path = pathAndQuery.section(QLatin1Char('?'), 0, 0);
    static const QRegularExpression page(QStringLiteral("^/page(\\d+)$"));
    if (const auto match = page.match(path); match.hasMatch())
        return QStringLiteral("Test Page ") + match.captured(1);
    if (path == QLatin1String("/notitle"))
        return {};
    if (path == QLatin1String("/comma"))
        return QStringLiteral("Hello, World");
    if (path == QLatin1String("/slow"))
        return QStringLiteral("Slow Page");
    if (path == QLatin1String("/popup"))
        return QStringLiteral("Popup Opener");
    if (path == QLatin1String("/watch"))
        return QStringLiteral("Watched Page");
    if (path == QLatin1String("/iconpage"))
        return QStringLiteral("Icon Page");
    if (path == QLatin1String("/opener"))
        return QStringLiteral("Opener");
    return QStringLiteral("Not Found");
}

void TestHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The server owns its sockets and would otherwise keep closed ones until it is destroyed
        // itself.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadable(QTcpSocket* socket) {
    // Whatever follows the first request head is read and dropped, so a connection gets one
    // response only.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A head may arrive in several pieces; what came so far waits in the property until the blank
    // line is there.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (!head.contains("\r\n\r\n")) {
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /page1 HTTP/1.1" splits into three parts and the second is the target. A line without
    // one counts as "/", which is answered with 404.
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QStringLiteral("/");
    // Logged before the signal, so a waiter woken by it finds the entry, and before any delay, so
    // a slow page counts as requested while its response is pending.
    m_requests << target;
    emit requested(target);

    double delay = 0;
    // "/slow?d=1.5" is answered after 1500 ms; a missing or unreadable d gives 0 and an immediate
    // answer.
    if (target.section(QLatin1Char('?'), 0, 0) == QLatin1String("/slow"))
        delay = QUrlQuery(target.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("d")).toDouble();
    if (delay <= 0) {
        respond(socket, target);
        return;
    }
    // The browser may hang up during the delay and the socket is then deleted; the guard turns
    // null and the answer is dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(int(delay * 1000), this, [this, guard, target] {
        if (guard)
            respond(guard, target);
    });
}

QByteArray TestHttpServer::iconPng() {
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x06\x00"
        "\x00\x00\x1f\xf3\xff\x61\x00\x00\x00\x2a\x49\x44\x41\x54\x78\xda\x63\xb8\x23\x27\xf7\x1f\x1f\x96\x5b\xa0\x81"
        "\x17\x33\x8c\x1a\x30\x2c\x0c\x90\xb3\xb9\xf3\x1f\x1f\xfe\x75\x82\x01\x2f\x1e\x35\x60\x58\x18\x00\x00\xa2\x97"
        "\x3c\x9f\xbf\xb0\xff\xb8\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The length is given because the data holds zero bytes; one is taken off for the literal's
    // own terminator.
    return QByteArray(bytes, sizeof bytes - 1);
}

void TestHttpServer::respond(QTcpSocket* socket, const QString& pathAndQuery) {
    if (pathAndQuery == QLatin1String("/icon.png")) {
        // No cache headers at all, as many sites serve their icons.
        const QByteArray png = iconPng();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(png.size()) + "\r\n\r\n" + png);
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        return;
    }
    const QString title = titleOf(pathAndQuery);
    const bool found = title != QLatin1String("Not Found");
    QByteArray body = "<!DOCTYPE html><html><head>";
    if (!title.isEmpty())
        body += "<title>" + title.toHtmlEscaped().toUtf8() + "</title>";
    if (pathAndQuery == QLatin1String("/iconpage"))
        body += "<link rel=\"shortcut icon\" href=\"/icon.png\">";
    body += "</head><body><p>" + pathAndQuery.toHtmlEscaped().toUtf8() + "</p>";
    // /popup?to=/pageN opens that page in a window of its own, as a sign-in button does.
    if (pathAndQuery.section(QLatin1Char('?'), 0, 0) == QLatin1String("/popup")) {
        const QString to = QUrlQuery(pathAndQuery.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("to"));
        if (to.startsWith(QLatin1String("/page")))
            body += "<script>window.open('" + to.toUtf8() + "', 'popup', 'width=400,height=300');</script>";
    }
    // /opener?to=/pageN&as=tab|popup: a click anywhere on the page opens that page with window.open, in a tab or in
    // a popup window, as a user's click on a link of a page does (no popup blocker to turn off).
    if (pathAndQuery.section(QLatin1Char('?'), 0, 0) == QLatin1String("/opener")) {
        const QUrlQuery query(pathAndQuery.section(QLatin1Char('?'), 1));
        const QString to = query.queryItemValue(QStringLiteral("to"));
        // Any value other than popup, or none, opens a tab.
        const QByteArray features = query.queryItemValue(QStringLiteral("as")) == QLatin1String("popup")
                                        ? "'popup', 'width=400,height=300'"
                                        : "'_blank'";
        if (to.startsWith(QLatin1String("/page")))
            body += "<button style=\"position:fixed;left:0;top:0;width:100vw;height:100vh\" onclick=\"window.open('" +
                    to.toUtf8() + "', " + features + ")\">open</button>";
    }
    // /watch?n=K tells the server each change of its visibility, as the page's own script sees it.
    if (pathAndQuery.section(QLatin1Char('?'), 0, 0) == QLatin1String("/watch")) {
        const QString n = QUrlQuery(pathAndQuery.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("n"));
        // Each change arrives as a request such as "/seen?n=3&v=hidden", which waitForRequest can
        // wait for; that it is answered with 404 does not matter. With no-store, a repeated state
        // reaches the server again instead of coming from the cache.
        body +=
            "<script>document.addEventListener('visibilitychange', () => fetch('/seen?n=" + QUrl::toPercentEncoding(n) +
            "&v=' + document.visibilityState, {cache: 'no-store'}));</script>";
    }
    body += "</body></html>";
    QByteArray response = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
    // The length counts UTF-8 bytes, not characters, since body is already encoded.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    socket->disconnectFromHost();
}
