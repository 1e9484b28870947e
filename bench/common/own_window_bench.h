#pragma once
// The separate window as the agent starts it (its own profile, the extension loaded, its host led to the own
// window's socket), started here with a floor client beside it: Chromium also on --remote-debugging-pipe, Firefox
// also on --remote-debugging-port. Only benchmarks start the browsers that way; the agent itself never does.

#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser/extension_server.h"
#include "browser/extension_start.h"
#include "browser_bench.h"
#include "devtools/bidi_session.h"
#include "devtools/cdp_pipe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <memory>
#include <vector>

// The extension and its host as the build lays them out beside the program.
inline ExtensionFiles benchExtensionFiles() {
    return FindExtensionFiles(QStringLiteral(ROAMLING_APP_DIR));
}

// A runtime folder of the benchmark's own, so its sockets meet no other agent of this user.
inline void useRuntimeDir(const QString& dir) {
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
}

// Listens on the mode's socket until the browser's host connects, then lets it go again: an agent started after this
// finds the browser running (its host waits for the next listener) and starts none of its own.
inline bool waitForHost(LinkMode mode, int timeoutMs) {
    ExtensionServer server;
    if (server.listen(LinkSocketOf(mode)) != ExtensionServer::State::Listening)
        return false;
    bool came = false;
    QObject::connect(&server, &ExtensionServer::connected, [&](ExtensionConnection*) { came = true; });
    return spinUntil([&] { return came; }, timeoutMs);
}

// The tab on show as the link's picture has it ("" when none).
inline QString pictureUrl(const ExtensionLink& link) {
    const ExtensionConnection* shown = link.shown();
    return shown && shown->tab() ? shown->tab()->url : QString();
}

// The agent's separate Chromium with the debugging pipe beside the extension.
inline std::unique_ptr<devtools::CdpPipe>
startPipedChromium(const BrowserExecutable& chromium, const ExtensionFiles& files, const QStringList& urls = {}) {
    const BrowserCommand command = BrowserCommandFor(chromium, LinkMode::OwnWindow, files);
    return devtools::CdpPipe::start(chromium.path, command.args + urls, command.environment);
}

// The agent's separate Firefox with its WebDriver BiDi port beside the extension; its port once it listens.
inline std::unique_ptr<QProcess> startFirefoxWithPort(const BrowserExecutable& firefox, const ExtensionFiles& files,
                                                      quint16* port) {
    const BrowserCommand command = BrowserCommandFor(firefox, LinkMode::OwnWindow, files);
    const QString profile = BrowserProfileDir(BrowserKind::Firefox);
    QFile::remove(profile + QStringLiteral("/WebDriverBiDiServer.json")); // a killed Firefox leaves it
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(command.environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(firefox.path, command.args + QStringList{QStringLiteral("--remote-debugging-port=0")});
    std::optional<quint16> found;
    if (!process->waitForStarted(10000) ||
        !spinUntil([&] { return (found = devtools::BidiPortOf(profile)).has_value(); }, 30000))
        return nullptr;
    *port = *found;
    return process;
}

inline void stopProcess(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// One command at a time on the pipe, waited for.
inline devtools::CdpReply cdpCall(devtools::CdpPipe& pipe, const QString& method, const QJsonObject& params,
                                  const QString& session = {}) {
    devtools::CdpReply reply;
    bool answered = false;
    pipe.send(method, params, session, [&](const devtools::CdpReply& r) {
        reply = r;
        answered = true;
    });
    spinUntil([&] { return answered; }, 10000);
    return reply;
}

// The page targets of the browser, in Chromium's order: {targetId, url}.
inline std::vector<std::pair<QString, QString>> cdpPages(devtools::CdpPipe& pipe) {
    std::vector<std::pair<QString, QString>> pages;
    const devtools::CdpReply reply = cdpCall(pipe, QStringLiteral("Target.getTargets"), {});
    for (const QJsonValue& t : reply.result.value(QLatin1String("targetInfos")).toArray()) {
        const QJsonObject info = t.toObject();
        if (info.value(QLatin1String("type")).toString() == QLatin1String("page"))
            pages.emplace_back(info.value(QLatin1String("targetId")).toString(),
                               info.value(QLatin1String("url")).toString());
    }
    return pages;
}

// A flat session on the page target that shows url; "" when there is none.
inline QString cdpAttach(devtools::CdpPipe& pipe, const QString& url) {
    for (const auto& [target, pageUrl] : cdpPages(pipe)) {
        if (pageUrl != url)
            continue;
        return cdpCall(pipe, QStringLiteral("Target.attachToTarget"), {{"targetId", target}, {"flatten", true}})
            .result.value(QLatin1String("sessionId"))
            .toString();
    }
    return {};
}

// A flat session on the service worker of our extension, for probes that run beside its own code; "" when none.
inline QString cdpExtensionWorker(devtools::CdpPipe& pipe) {
    const auto targets = cdpCall(pipe, QStringLiteral("Target.getTargets"), {});
    for (const QJsonValue& t : targets.result.value(QLatin1String("targetInfos")).toArray()) {
        const QJsonObject info = t.toObject();
        if (info.value(QLatin1String("type")).toString() == QLatin1String("service_worker") &&
            info.value(QLatin1String("url")).toString().startsWith(QLatin1String("chrome-extension://")))
            return cdpCall(pipe, QStringLiteral("Target.attachToTarget"),
                           {{"targetId", info.value(QLatin1String("targetId")).toString()}, {"flatten", true}})
                .result.value(QLatin1String("sessionId"))
                .toString();
    }
    return {};
}

// One command in the BiDi session, waited for.
inline devtools::BidiReply bidiCall(devtools::BidiSession& session, const QString& method, const QJsonObject& params) {
    devtools::BidiReply reply;
    bool answered = false;
    session.send(method, params, [&](const devtools::BidiReply& r) {
        reply = r;
        answered = true;
    });
    spinUntil([&] { return answered; }, 10000);
    return reply;
}

// The first top-level context that shows url; "" when there is none.
inline QString bidiContextOf(devtools::BidiSession& session, const QString& url) {
    const auto tree = bidiCall(session, QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}});
    for (const devtools::BidiContext& c : devtools::TopLevelContexts(tree.result)) {
        if (c.url == url)
            return c.id;
    }
    return {};
}
