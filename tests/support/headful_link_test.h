#pragma once
// What every headful browser-link suite stands on: one X server per suite; a home, a runtime directory and a page
// server of each test's own, so tests beside it on this machine never meet its browser; the built extension pieces;
// and every process started in the home ended with the test.

#include "browser/extension_connection.h"
#include "browser/extension_files.h"
#include "browser/extension_link.h"
#include "browser_flags.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "built_app.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "x_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Every tab the browser on show lists (its "listTabs" reply), window by window, each in its order; none when no
// browser is connected or it did not answer.
inline QJsonArray ListTabs(ExtensionLink* link) {
    ExtensionConnection* connection = link ? link->shown() : nullptr;
    if (!connection)
        return {};
    QJsonArray tabs;
    bool answered = false;
    connection->send("listTabs", {}, 5000, [&](const CommandResult& result) {
        tabs = result.reply.value("tabs").toArray();
        answered = true;
    });
    spinUntil([&] { return answered; }, 6000);
    return tabs;
}
inline QStringList TabUrls(ExtensionLink* link) {
    QStringList urls;
    for (const QJsonValue& tab : ListTabs(link))
        urls << tab.toObject().value("url").toString();
    return urls;
}

class HeadfulLinkTest : public XServerTest {
protected:
    explicit HeadfulLinkTest(const QStringList& homeFlags = {}) : home(homeFlags) {}

    // Skips without the browser (browserPath, named browserName in the message) or an X server; then checks the
    // test's own places and finds the built pieces. A SetUp calls it first and returns when IsSkipped() or
    // HasFatalFailure().
    void setUpLink(const QString& browserPath, const char* browserName) {
        if (browserPath.isEmpty() || !QFile::exists(browserPath))
            GTEST_SKIP() << "no " << browserName;
        if (!XServer::available())
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(home.isValid() && !runtime.isEmpty() && server.isListening());
        files = FindExtensionFiles(BuiltAppDir);
        ASSERT_TRUE(files.complete()) << "build roamling and roamling-browser-host first";
    }
    bool linkSetUpFailed() const { return IsSkipped() || HasFatalFailure(); }

    // The browser with its helpers and host: all were started in this test's home. A TearDown ends what talks to
    // the browser first, then calls this. Killed again on each look: a browser may fork a helper between the look
    // and the kill.
    virtual void endBrowsers() {
        spinUntil(
            [&] {
                const QList<qint64> left = processesOfHome(home.path());
                for (qint64 pid : left)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
                return left.isEmpty();
            },
            10000);
    }

    ExtensionLink& extensionLink() { return *qobject_cast<ExtensionLink*>(link.get()); }

    // The page the link's picture says is on show, asked the way the monitor asks.
    std::optional<PageInfo> pageOnShow() {
        std::optional<PageInfo> page;
        bool answered = false;
        link->requestCurrentPage([&](std::optional<PageInfo> p) {
            page = std::move(p);
            answered = true;
        });
        spinUntil([&] { return answered; });
        return page;
    }
    bool showsUrl(const QString& url, int timeoutMs) {
        return spinUntil([&] { return pageOnShow() && pageOnShow()->url == url; }, timeoutMs);
    }

    // The link under test; a TearDown resets it before endBrowsers().
    std::unique_ptr<BrowserTransport> link;
    BrowserHome home;
    QString runtime = home.useOwnRuntimeDir();
    TestHttpServer server;
    ExtensionFiles files;
};
