#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port) with known pages, for end-to-end tests:
//   /pageN      title "Test Page N" (any N)
//   /notitle    a page without a <title>
//   /comma      title "Hello, World"
//   /slow?d=S   headers only after S seconds (fractions allowed), then title "Slow Page"
//   /popup?to=/pageN  opens /pageN with window.open as it loads
//   /opener?to=/pageN&as=tab|popup  title "Opener": a click on it opens /pageN with window.open (a tab, or a popup
//               window)
//   /watch?n=K  title "Watched Page"; at each change of its visibility it requests /seen?n=K&v=<visible|hidden>
//   /iconpage   title "Icon Page", its icon /icon.png (iconPng(), image/png, cacheable, unlike the pages)
// anything else is a 404 page titled "Not Found". Every request is recorded as path plus query (for example
// "/page1" or "/slow?d=5"), browsers' own requests such as "/favicon.ico" included.

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString url(const QString& pathAndQuery) const;

    // Every request so far, oldest first.
    QStringList requests() const { return m_requests; }
    int count(const QString& pathAndQuery) const { return int(m_requests.count(pathAndQuery)); }

    // Runs the event loop until pathAndQuery has been requested (also before the call), at most timeoutMs.
    // For tests only: it blocks the caller.
    bool waitForRequest(const QString& pathAndQuery, int timeoutMs = 10000);

    static QString titleOf(const QString& pathAndQuery); // the title a page has, "" for /notitle
    // A 16x16 PNG in four quarters: red top left, green top right, blue bottom left, yellow bottom right.
    static QByteArray iconPng();

signals:
    void requested(const QString& pathAndQuery);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QString& pathAndQuery);

    QTcpServer* m_server;
    QStringList m_requests;
};
