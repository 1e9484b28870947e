#pragma once
// Chromium driven over --remote-debugging-pipe: JSON messages ended by NUL, the browser reading fd 3 and writing
// fd 4. No socket is listening, so no other local process can drive the browser; the browser ends with the agent.

#include "cdp_connection.h"
#include "cdp_transport.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

class QProcess;
class QSocketNotifier;

class CdpPipeTransport : public CdpTransport {
    Q_OBJECT
public:
    // Starts program with args (which must hold --remote-debugging-pipe); nullptr when the pipes cannot be made.
    static std::unique_ptr<CdpPipeTransport> start(const QString& program, const QStringList& args,
                                                   QObject* parent = nullptr);

    // Asks the browser to close; it is killed if it has not gone after a grace period. Without a running event
    // loop (the agent is exiting) this waits for it, briefly.
    ~CdpPipeTransport() override;

    qint64 processId() const;

    // How long a closing browser may take before it is killed.
    static constexpr int CloseGraceMs = 3000;

private:
    explicit CdpPipeTransport(QObject* parent);
    bool launch(const QString& program, const QStringList& args);
    bool write(const QByteArray& message);
    void flush();
    void readAvailable();
    void closePipes();

    QProcess* m_process = nullptr;
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_outgoing;
    NulFramer m_framer;
};
