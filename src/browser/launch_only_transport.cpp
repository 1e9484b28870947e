#include "launch_only_transport.h"

#include "detached_launch.h"
#include "settings/url_scheme.h"

#include <QFileInfo>
#include <QTimer>

LaunchOnlyTransport::LaunchOnlyTransport(const QString& program, const QStringList& args, QObject* parent)
    : BrowserTransport(parent), m_program(program), m_args(args),
      m_launcher([](const QString& exe, const QStringList& arguments) { return LaunchDetached(exe, arguments); }) {}

std::unique_ptr<LaunchOnlyTransport> LaunchOnlyTransport::start(const QString& program, const QStringList& args,
                                                                QObject* parent) {
    const QFileInfo file(program);
    if (!file.isFile() || !file.isExecutable())
        return nullptr;
    std::unique_ptr<LaunchOnlyTransport> transport(new LaunchOnlyTransport(program, args, parent));
    // Run from the event loop: the agent's window goes on the screen first, the fork and the wait for the
    // program's exec after it.
    QTimer::singleShot(0, transport.get(), [t = transport.get()] { t->m_launcher(t->m_program, t->m_args); });
    return transport;
}

void LaunchOnlyTransport::openUrl(const QString& url) {
    // A "URL" starting with a dash would reach the browser as one of its options.
    if (url.isEmpty() || url.startsWith(QLatin1Char('-')))
        return;
    m_launcher(m_program, m_args + QStringList{url});
}

void LaunchOnlyTransport::openInBackground(const QStringList& urls) {
    for (const QString& url : urls) {
        if (IsPageLink(url.toStdString()))
            openUrl(url);
    }
}

void LaunchOnlyTransport::requestCurrentPage(PageCallback done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
}

void LaunchOnlyTransport::showPage(const QString&, std::function<void(bool)> done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
}
