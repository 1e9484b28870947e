#pragma once
// Chromium over --remote-debugging-pipe: JSON messages ended by NUL, the browser reading fd 3 and writing fd 4. No
// socket is listening, so no other local process can drive the browser; the browser ends with the agent.

#include "cdp_channel.h"
#include "cdp_connection.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

class QProcess;
class QSocketNotifier;

class CdpPipeChannel : public CdpChannel {
    Q_OBJECT
public:
    // Starts program with args (which must hold --remote-debugging-pipe); nullptr when the pipes cannot be made.
    // A program that cannot be run gives a channel that closes at once.
    static std::unique_ptr<CdpPipeChannel> start(const QString& program, const QStringList& args,
                                                 QObject* parent = nullptr);

    // Asks the browser to close; it is killed if it has not gone after a grace period. Without a running event
    // loop (the agent is exiting) this waits for it, briefly.
    ~CdpPipeChannel() override;

    void send(const QByteArray& message) override;
    qint64 processId() const override;

    // How long a browser may take to exit, once asked or once its pipe has ended, before it is killed.
    static constexpr int CloseGraceMs = 3000;

private:
    explicit CdpPipeChannel(QObject* parent);
    bool launch(const QString& program, const QStringList& args);
    void flush();
    void readAvailable();
    void closePipes();
    void pipeEnded();

    QProcess* m_process = nullptr;
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_outgoing;
    NulFramer m_framer;
};
