#pragma once
// The real agent window (ZopForm) on the link of a headful suite: its own settings file, its message boxes
// recorded, the monitor's ticks counted and the session list read as the user reads it.

#include "event_loop.h"
#include "headful_link_test.h"
#include "kept_link.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <string>

class AgentWindowTest : public HeadfulLinkTest {
protected:
    using HeadfulLinkTest::HeadfulLinkTest;

    void TearDown() override {
        form.reset();
        agentLink_ = nullptr;
        grabList = nullptr;
        link.reset();
        endBrowsers();
    }

    // The head of the agent's settings file: the user, the browser's folder, a tick a second and, unless empty, the
    // link's mode.
    static std::string agentSettings(const QString& netscape, const QString& browserLink) {
        std::string ini = "[ZOP]\nMyName=Bob\nNetscape=" + netscape.toStdString() + "\nGrabTime=1\n";
        if (!browserLink.isEmpty())
            ini += "BrowserLink=" + browserLink.toStdString() + "\n";
        return ini;
    }

    // The agent as the program starts it, on the settings file written before; ready once its window is on screen.
    void startAgent(ZopForm::TransportFactory factory) {
        form = std::make_unique<ZopForm>(KeepingLink(std::move(factory), agentLink_));
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 10000));
        grabList = form->findChild<QListWidget*>("GrabList");
        ASSERT_NE(grabList, nullptr);
        auto* grabTimer = form->findChild<QTimer*>("GrabTimer");
        ASSERT_NE(grabTimer, nullptr);
        QObject::connect(grabTimer, &QTimer::timeout, form.get(), [this] { ++ticks; });
    }
    // The link the window started (the window owns it); nullptr when it is not on the extension link.
    ExtensionLink* agentLink() const { return form ? agentLink_ : nullptr; }

    // n more ticks of the agent's monitor: what it would record by then, it has.
    void waitTicks(int n) {
        const int until = ticks + n;
        runLoopUntil([&] { return ticks >= until; }, 5000 * n);
    }

    // --- the session list, newest first

    QString record(const QString& path) const { return TestHttpServer::titleOf(path) + "," + server.url(path); }
    QString top() const { return grabList && grabList->count() ? grabList->item(0)->text() : QString(); }
    QStringList entries() const {
        QStringList all;
        for (int i = 0; grabList && i < grabList->count(); ++i)
            all << grabList->item(i)->text();
        return all;
    }
    int entryCount() const { return grabList ? grabList->count() : 0; }
    // The newest entry records path's page, within timeoutMs; the agent's loop runs meanwhile, as in the program.
    bool listShows(const QString& path, int timeoutMs = 20000) {
        return runLoopUntil([&] { return top() == record(path); }, timeoutMs);
    }

    TempWinDir dir;
    MessageRecorder messages;
    std::unique_ptr<ZopForm> form;
    QListWidget* grabList = nullptr;
    int ticks = 0;

private:
    ExtensionLink* agentLink_ = nullptr;
};
