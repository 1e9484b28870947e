#pragma once
// A real ExtensionServer in a folder of the test's own, the link on it, and a launcher that records the browser's
// starts instead of running one.

#include "browser/extension_link.h"
#include "browser/extension_server.h"
#include "event_loop.h"
#include "extension_peer.h"
#include "ui/platform/page_icon_cache.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <set>

class ExtensionLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        auto server = std::make_unique<ExtensionServer>();
        ASSERT_EQ(server->listen(socketPath()), ExtensionServer::State::Listening);
        ExtensionLink::Options options;
        options.startupWaitMs = 50;
        options.launches.watchMs = 5;
        options.launches.connectWaitMs = 3000;
        options.failingMessage = QStringLiteral("failing");
        options.loadingRecheckMs = 20;
        options.iconRetryMs = 20;
        BrowserLauncher launcher;
        launcher.launch = [this](const QStringList& urls) -> qint64 {
            starts.push_back(urls);
            const qint64 pid = 1000 + static_cast<qint64>(starts.size());
            running.insert(pid);
            return pid;
        };
        launcher.running = [this](qint64 pid) { return running.count(pid) > 0; };
        link = std::make_unique<ExtensionLink>(std::move(server), launcher, options);
        link->setSiteOf(&PageIconCache::originOf); // as the main window gives it
        QObject::connect(link.get(), &BrowserTransport::startsFailing,
                         [this](const QString& message) { failures << message; });
    }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("link")); }

    // A peer connected and taken in by the link, its first state sent and seen.
    std::unique_ptr<ExtensionPeer> connectPeer(bool focused, const QJsonObject& tab,
                                               const QString& family = QStringLiteral("chromium")) {
        const int before = link->connections();
        auto peer = std::make_unique<ExtensionPeer>();
        EXPECT_TRUE(peer->connectTo(socketPath(), family, 4321));
        EXPECT_TRUE(spinUntil([&] { return link->connections() == before + 1; }));
        peer->sendState(focused, tab);
        spinUntil([&] { return link->shown() && link->shown()->hasState(); });
        return peer;
    }

    // Lets the link read what the peers sent.
    static void settle() { spinFor(30); }

    QTemporaryDir m_dir;
    std::unique_ptr<ExtensionLink> link;
    std::vector<QStringList> starts;
    std::set<qint64> running;
    QStringList failures;
};
