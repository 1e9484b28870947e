// Placeholder until the browser link lands.
#include "link_endpoint.h"
#include "browser_transport.h"
LinkEndpoint::LinkEndpoint(QObject* parent) : QObject(parent) {}
void LinkEndpoint::setTransport(BrowserTransport* transport) { m_transport = transport; }
void LinkEndpoint::LinkRequest() {}
