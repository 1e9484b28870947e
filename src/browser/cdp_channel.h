#pragma once
// What carries DevTools protocol messages to and from a Chromium: a pipe, a WebSocket, a test's stand-in. It moves
// whole messages and says when it opens and closes; it knows nothing of what they mean.

#include <QByteArray>
#include <QObject>

class CdpChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Opening, Open, Closed };

    using QObject::QObject;
    ~CdpChannel() override = default;

    // Sends one whole message. Messages sent while opening go out in order once open; once closed they are dropped.
    virtual void send(const QByteArray& message) = 0;

    State state() const { return m_state; }
    // The browser's process id when this channel started it, else 0.
    virtual qint64 processId() const { return 0; }

signals:
    void opened();
    void messageReceived(const QByteArray& message);
    // Emitted once: the browser has gone (or never came), and nothing more will arrive.
    void closed();

protected:
    void setOpen() {
        if (m_state != State::Opening)
            return;
        m_state = State::Open;
        emit opened();
    }
    void setClosed() {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        emit closed();
    }

private:
    State m_state = State::Opening;
};
