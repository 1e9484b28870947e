#pragma once
// Chromium over a loopback debugging port, for a browser that must outlive the agent. A browser already running on
// the profile (its DevToolsActivePort answering) is reused; a stale port file is deleted before launch. Any local
// process can reach such a port: the pipe is the default for that reason.

#include "cdp_channel.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QWebSocket;

class CdpPortChannel : public CdpChannel {
    Q_OBJECT
public:
    // program and args (with --remote-debugging-port=0) start the browser when none answers on profileDir.
    // nullptr without a profile directory.
    static std::unique_ptr<CdpPortChannel> start(const QString& program, const QStringList& args,
                                                 const QString& profileDir, QObject* parent = nullptr);
    ~CdpPortChannel() override;

    void send(const QByteArray& message) override;

    // How long a started browser may take to write a port file that answers.
    static constexpr int StartTimeoutMs = 20000;
    static constexpr int PollMs = 50;
    // How long /json/version and the WebSocket handshake may take.
    static constexpr int ReadTimeoutMs = 2000;

    quint16 port() const { return m_port; }
    bool reusedBrowser() const { return m_reused; }

private:
    CdpPortChannel(const QString& program, const QStringList& args, const QString& profileDir, QObject* parent);
    void begin();
    void launch();
    void poll();
    // Asks port for /json/version; done gets the browser's WebSocket path, or "" when it does not answer.
    void probe(quint16 port, std::function<void(QString path)> done);
    void connectSocket(quint16 port, const QString& path);
    void fail();
    bool isConnected() const;
    QString portFile() const;
    static quint16 readPort(const QString& file);

    QString m_program;
    QStringList m_args;
    QString m_profileDir;
    QNetworkAccessManager* m_network = nullptr;
    QWebSocket* m_socket = nullptr;
    QTimer m_poll;
    qint64 m_launchedAt = 0;
    bool m_probing = false;
    bool m_reused = false;
    quint16 m_port = 0;
    QList<QByteArray> m_unsent;
};
