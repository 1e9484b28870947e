#include "bidi_transport.h"

std::unique_ptr<BrowserTransport> StartFirefoxBidi(const QString&, QObject*) {
    return nullptr;
}
