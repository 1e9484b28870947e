#pragma once
// What every headful browser-link suite stands on: one X server per suite; a home, a runtime directory and a page
// server of each test's own, so tests beside it on this machine never meet its browser; the built extension pieces;
// and every process started in the home ended with the test.

#include "browser/extension_files.h"
#include "browser/extension_link.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "scoped_env.h"
#include "test_http_server.h"
#include "x_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// The flags a test's Chromium runs with: no first-run pages, no network of its own, no keyring prompt.
inline constexpr const char* ChromiumTestFlags = "--no-first-run --disable-gpu --disable-background-networking "
                                                 "--disable-component-update --disable-sync --password-store=basic";

class HeadfulLinkTest : public XServerTest {
protected:
    explicit HeadfulLinkTest(const char* homeFlags = nullptr) : home(homeFlags) {}

    // Skips without the browser (browserPath, named browserName in the message) or an X server; then checks the
    // test's own places and finds the built pieces. A SetUp calls it first and returns when IsSkipped() or
    // HasFatalFailure().
    void setUpLink(const QString& browserPath, const char* browserName) {
        if (browserPath.isEmpty() || !QFile::exists(browserPath))
            GTEST_SKIP() << "no " << browserName;
        if (!XServer::available())
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(home.isValid() && runtime.isValid() && server.isListening());
        files = FindExtensionFiles(QStringLiteral(ROAMLING_BINARY_DIR "/src/app"));
        ASSERT_TRUE(files.complete()) << "build roamling and roamling-browser-host first";
    }
    bool linkSetUpFailed() const { return IsSkipped() || HasFatalFailure(); }

    // The browser with its helpers and host: all were started in this test's home. A TearDown ends what talks to
    // the browser first, then calls this.
    void endBrowsers() {
        for (qint64 pid : processesOfHome(home.path()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        spinUntil([&] { return processesOfHome(home.path()).isEmpty(); }, 10000);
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
    QTemporaryDir runtime;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toStdString()};
    TestHttpServer server;
    ExtensionFiles files;
};
