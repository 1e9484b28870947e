#pragma once
// The client end of one browser conversation, shaped as a label bound to a remote-control link: set LinkTopic,
// LinkItem and LinkMode, then LinkRequest(). An open-URL request has no reply; a window-info request replies through
// replied().

#include <QObject>
#include <QPointer>
#include <QString>

class BrowserTransport;

class LinkEndpoint : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString LinkTopic MEMBER LinkTopic)
    Q_PROPERTY(QString LinkItem MEMBER LinkItem)
    Q_PROPERTY(int LinkMode MEMBER LinkMode)
public:
    explicit LinkEndpoint(QObject* parent = nullptr);

    QString LinkTopic;
    QString LinkItem;
    // Manual: each LinkRequest() asks once, which is the only way either of the agent's endpoints asks.
    static constexpr int Manual = 2;
    int LinkMode = 0;

    // The transport used from now on; nullptr (no browser) makes every request do nothing.
    void setTransport(BrowserTransport* transport);

    // Asks for LinkItem once on LinkTopic. Does nothing unless LinkMode is Manual and a live browser is there.
    // A window-info request made while the previous one still waits is dropped, so polls never pile up.
    void LinkRequest();

    bool isWaiting() const { return m_waiting; }

signals:
    // The reply of a window-info request, in the form window_info.h describes.
    void replied(const QString& reply);

private:
    void forgetPending();

    QPointer<BrowserTransport> m_transport;
    bool m_waiting = false;
    quint64 m_generation = 0;
};
