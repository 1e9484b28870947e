#include "link_endpoint.h"

#include "browser_transport.h"
#include "link_topics.h"
#include "window_info.h"

LinkEndpoint::LinkEndpoint(QObject* parent) : QObject(parent) {}

void LinkEndpoint::setTransport(BrowserTransport* transport) {
    if (m_transport == transport)
        return;
    if (m_transport)
        disconnect(m_transport, nullptr, this, nullptr);
    m_transport = transport;
    forgetPending();
    if (transport) {
        // A transport that goes away never answers; without this the endpoint would wait for ever.
        connect(transport, &QObject::destroyed, this, &LinkEndpoint::forgetPending);
    }
}

void LinkEndpoint::forgetPending() {
    ++m_generation;
    m_waiting = false;
}

void LinkEndpoint::LinkRequest() {
    // A transport whose browser has gone is still asked: a page request starts it again.
    if (LinkMode != Manual || !m_transport)
        return;
    if (LinkTopic == QLatin1String(DdeTopic)) {
        m_transport->openUrl(UrlFromOpenItem(LinkItem));
        return;
    }
    if (LinkTopic != QLatin1String(WindowInfoTopic) || m_waiting)
        return;
    m_waiting = true;
    const quint64 generation = m_generation;
    QPointer<LinkEndpoint> self(this);
    m_transport->requestCurrentPage([self, generation](std::optional<PageInfo> page) {
        if (!self || self->m_generation != generation)
            return;
        self->m_waiting = false;
        if (!page)
            return;
        if (auto reply = FormatWindowInfo(*page))
            emit self->replied(*reply);
    });
}
