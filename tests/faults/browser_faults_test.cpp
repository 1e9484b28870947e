// A browser that is missing, hangs, dies mid-request or answers nonsense: the agent window keeps its event loop
// turning while clicks and monitor polls go on, and nothing crashes. The browser is a real process started through
// StartBrowser, as in production.
#include "browser/bidi_transport.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "event_loop_gap.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "ui/main/zop_form.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QWebSocket>
#include <QWebSocketServer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

class BrowserFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The browser profile goes under the scratch home, never into the real user's data.
        ASSERT_TRUE(m_home.isValid());
        qputenv("FAKE_BROWSER_LOG", logPath().toUtf8());
        QDir().mkpath(browserDir());
    }
    void TearDown() override {
        form.reset();
        qunsetenv("FAKE_BROWSER_MODE");
        qunsetenv("FAKE_BROWSER_PORT");
        qunsetenv("FAKE_BROWSER_LOG");
    }

    QString browserDir() const { return m_home.filePath("netscape"); }
    QString logPath() const { return m_home.filePath("browser.log"); }
    void installBrowser(const char* name = "chromium") {
        ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_BROWSER), browserDir() + '/' + name));
    }

    void start(const char* mode, const std::string& extraIni = {}) {
        qputenv("FAKE_BROWSER_MODE", mode);
        dir.write("[ZOP]\nMyName=Bob\nGrabTime=1\nFavorite=Fav,http://fav.example/\nNetscape=" +
                  browserDir().toStdString() + "\n" + extraIni);
        form = std::make_unique<ZopForm>(StartProtocolBrowser);
        ASSERT_TRUE(form->Form_Load());
        form->show();
    }

    // Clicks and polls for a while; the loop must never stall past the bound.
    void exercise(int ms = 3500, qint64 boundMs = EventLoopGap::BoundMs) {
        auto* fav = form->findChild<QToolButton*>("FavBtn");
        ASSERT_NE(fav, nullptr);
        EventLoopGap gap;
        gap.run(ms, 50, [&] {
            QTest::mouseClick(fav, Qt::LeftButton);
            form->RequestWindowInfo();
        });
        EXPECT_LT(gap.longestMs(), boundMs) << "ticks: " << gap.ticks();
    }

    QStringList commandsSeen() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList grabbed() const {
        QStringList texts;
        auto* list = form->findChild<QListWidget*>("GrabList");
        for (int i = 0; list && i < list->count(); ++i)
            texts << list->item(i)->text().left(80);
        return texts;
    }

    TempWinDir dir;
    MessageRecorder boxes;
    std::unique_ptr<ZopForm> form;

private:
    BrowserHome m_home;
};

TEST_F(BrowserFaultTest, wellBehavedFakeBrowser_isDrivenAndGrabbed) {
    installBrowser();
    start("normal");
    exercise(1500);
    EXPECT_TRUE(commandsSeen().contains("Page.navigate"));
    EXPECT_EQ(grabbed(), QStringList{"Fake page,http://fake.example/page"});
    EXPECT_TRUE(form->transport()->isAlive());
}

TEST_F(BrowserFaultTest, noBrowserInTheDirectory_clicksDoNothing) {
    start("normal");
    EXPECT_EQ(form->transport(), nullptr);
    exercise(500);
    EXPECT_TRUE(grabbed().isEmpty());
}

struct Misbehaviour {
    const char* mode;
    bool readsCommands; // the browser got our commands before it went wrong
    bool dies;          // the browser ends: a click starts it again
};

// Test names stay the same from run to run.
void PrintTo(const Misbehaviour& m, std::ostream* os) {
    *os << m.mode;
}

class MisbehavingBrowser : public BrowserFaultTest, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingBrowser, windowStaysResponsiveAndGrabsNothing) {
    const Misbehaviour& m = GetParam();
    installBrowser();
    start(m.mode);
    exercise();
    EXPECT_TRUE(grabbed().isEmpty());
    if (m.readsCommands) {
        EXPECT_FALSE(commandsSeen().isEmpty());
    }
    if (m.dies) {
        EXPECT_GT(commandsSeen().count("Target.setDiscoverTargets"), 1);
    }
    // Shutting the link down with requests still pending must not hang or crash either.
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingBrowser,
                         ::testing::Values(Misbehaviour{"silent", true, false}, Misbehaviour{"exit", true, true},
                                           Misbehaviour{"truncated", true, false}, Misbehaviour{"garbage", true, false},
                                           Misbehaviour{"flood", false, false}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A huge reply is a valid page: it must not freeze the window, whatever the session list makes of it.
TEST_F(BrowserFaultTest, twentyMegabyteReply_keepsTheWindowResponsive) {
    installBrowser();
    start("huge");
    // Parsing 20 MB takes a moment (a quarter second under ASan); freezing is what must not happen.
    exercise(3500, 2 * EventLoopGap::BoundMs);
    EXPECT_TRUE(commandsSeen().contains("Page.getNavigationHistory"));
}

// The port link to a browser whose debugging port accepts connections and then says nothing (or answers the HTTP
// probe and never the WebSocket handshake).
class HangingPort : public BrowserFaultTest, public ::testing::WithParamInterface<bool> {
protected:
    void listen(bool answersHttp) {
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, answersHttp] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++accepted;
                if (!answersHttp)
                    continue; // held open, never read, never answered
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    if (request.contains("Upgrade: websocket") || request.contains("upgrade: websocket"))
                        return; // the handshake never completes
                    const QByteArray port = QByteArray::number(m_server.serverPort());
                    const QByteArray body =
                        request.startsWith("GET /json/list")
                            ? R"([{"id":"T1","type":"page","url":"http://fake.example/"}])"
                            : R"({"webSocketDebuggerUrl":"ws://127.0.0.1:)" + port + R"(/devtools/browser/fake"})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
        qputenv("FAKE_BROWSER_PORT", QByteArray::number(m_server.serverPort()));
    }
    int accepted = 0;

private:
    QTcpServer m_server;
};

TEST_P(HangingPort, windowStaysResponsiveAndGrabsNothing) {
    listen(GetParam());
    installBrowser();
    start("port", "BrowserLink=port\n");
    exercise();
    EXPECT_GT(accepted, 0);
    EXPECT_TRUE(grabbed().isEmpty());
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, HangingPort, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "answersHttpOnly" : "silent"; });

// Firefox's BiDi port accepting connections and then saying nothing: no WebSocket handshake, or a handshake and
// no answer to any command.
class HangingBidi : public BrowserFaultTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        auto* link = form ? qobject_cast<RelaunchingTransport*>(form->transport()) : nullptr;
        if (auto* bidi = link ? qobject_cast<BidiTransport*>(link->current()) : nullptr)
            ::kill(pid_t(bidi->browserPid()), SIGKILL); // the detached stand-in would live on for a while
        BrowserFaultTest::TearDown();
    }
    QTcpServer m_tcp;
    QWebSocketServer m_ws{QStringLiteral("silent"), QWebSocketServer::NonSecureMode};
    int accepted = 0;
};

TEST_P(HangingBidi, windowStaysResponsiveAndGrabsNothing) {
    const bool handshakes = GetParam();
    quint16 port = 0;
    if (handshakes) {
        ASSERT_TRUE(m_ws.listen(QHostAddress::LocalHost));
        QObject::connect(&m_ws, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = m_ws.nextPendingConnection()) {
                socket->setParent(&m_ws); // commands arrive and are never answered
                ++accepted;
            }
        });
        port = m_ws.serverPort();
    } else {
        ASSERT_TRUE(m_tcp.listen(QHostAddress::LocalHost));
        QObject::connect(&m_tcp, &QTcpServer::newConnection, [this] {
            while (m_tcp.nextPendingConnection())
                ++accepted;
        });
        port = m_tcp.serverPort();
    }
    qputenv("FAKE_BROWSER_PORT", QByteArray::number(port));
    installBrowser("firefox");
    start("bidi");
    exercise();
    EXPECT_GT(accepted, 0);
    EXPECT_TRUE(grabbed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, HangingBidi, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "handshakeThenSilence" : "silent"; });

} // namespace
