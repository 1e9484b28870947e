/*
 * Passes a URL to the opener that was set, else to xdg-open unless a leading dash would make it an
 * option.
 */
#include "browser_transport.h"

#include "detached_launch.h"

#include <QStandardPaths>

void BrowserTransport::openOnDesktop(const QString& url) const {
    if (m_desktopOpener) {
        m_desktopOpener(url);
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && !url.startsWith(QLatin1Char('-')))
        LaunchDetached(opener, {url});
}
