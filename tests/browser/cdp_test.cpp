#include "browser/cdp_connection.h"
#include "browser/cdp_transport.h"
#include "event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

template <size_t N> QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(NulFramer, splitsMessagesAcrossAndWithinChunks) {
    NulFramer framer;
    EXPECT_TRUE(framer.push("{\"id\":1").isEmpty());
    EXPECT_EQ(framer.push(bytes("}\0{\"id\":2}\0\0{\"i")), QList<QByteArray>({"{\"id\":1}", "{\"id\":2}"}));
    EXPECT_EQ(framer.push(bytes("d\":3}\0")), QList<QByteArray>({"{\"id\":3}"}));
    EXPECT_EQ(framer.buffered(), 0);
}

TEST(NulFramer, dropsAnOversizedMessageAndRecovers) {
    NulFramer framer;
    const QByteArray chunk(1024 * 1024, 'x');
    for (qsizetype sent = 0; sent <= NulFramer::MaxMessage; sent += chunk.size())
        EXPECT_TRUE(framer.push(chunk).isEmpty());
    EXPECT_LT(framer.buffered(), NulFramer::MaxMessage);
    EXPECT_EQ(framer.push(bytes("tail\0{}\0")), QList<QByteArray>({"{}"}));
}

class CdpConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        connection.setWriter([this](const QByteArray& message) {
            sent.push_back(parse(message));
            return writable;
        });
    }
    CdpConnection::ReplyCallback record() {
        return [this](const CdpReply& reply) { replies.push_back(reply); };
    }

    CdpConnection connection;
    std::vector<QJsonObject> sent;
    std::vector<CdpReply> replies;
    bool writable = true;
};

TEST_F(CdpConnectionTest, numbersCommandsAndMatchesRepliesById) {
    connection.send("Target.getTargets", {}, {}, 1000, record());
    connection.send("Page.navigate", {{"url", "http://a.example/"}}, "S1", 1000, record());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("method").toString(), "Target.getTargets");
    EXPECT_FALSE(sent[0].contains("sessionId"));
    EXPECT_EQ(sent[1].value("sessionId").toString(), "S1");
    EXPECT_EQ(sent[1].value("params").toObject().value("url").toString(), "http://a.example/");
    const int first = sent[0].value("id").toInt();
    const int second = sent[1].value("id").toInt();
    EXPECT_NE(first, second);
    EXPECT_TRUE(replies.empty()) << "nothing answers inside send()";

    connection.receive(
        QJsonDocument(QJsonObject{{"id", second}, {"error", QJsonObject{{"code", -32000}, {"message", "bad url"}}}})
            .toJson());
    connection.receive(QJsonDocument(QJsonObject{{"id", first}, {"result", QJsonObject{{"x", 1}}}}).toJson());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::Error);
    EXPECT_EQ(replies[0].errorCode, -32000);
    EXPECT_TRUE(replies[0].refused());
    EXPECT_TRUE(replies[1].ok());
    EXPECT_EQ(replies[1].result.value("x").toInt(), 1);
    EXPECT_EQ(connection.pendingCount(), 0);
}

TEST_F(CdpConnectionTest, dropsMalformedMessagesAndTimesOut) {
    QSignalSpy events(&connection, &CdpConnection::eventReceived);
    connection.send("Runtime.evaluate", {}, "S", 50, record());
    const QString id = QString::number(sent[0].value("id").toInt());
    const std::vector<QByteArray> garbage = {
        "",
        "not json",
        "{\"id\":" + id.toUtf8() + ",\"result\":{",       // truncated
        "[1,2,3]",                                        // not an object
        "{\"id\":\"" + id.toUtf8() + "\",\"result\":{}}", // id as text
        "{\"id\":" + id.toUtf8() + ".5,\"result\":{}}",   // id not whole
        "{\"id\":" + id.toUtf8() + "}",                   // neither result nor error
        "{\"id\":" + id.toUtf8() + ",\"result\":[]}",     // result not an object
        "{\"id\":99999,\"result\":{}}",                   // nobody asked
        "{\"method\":42}",                                // event without a name
        bytes("{\"id\":\0"),
    };
    for (const QByteArray& message : garbage)
        connection.receive(message);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(events.count(), 0);
    spinUntil([this] { return !replies.empty(); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::TimedOut);
    EXPECT_FALSE(replies[0].refused());
    // A reply after its time-out is ignored.
    connection.receive("{\"id\":" + id.toUtf8() + ",\"result\":{}}");
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(CdpConnectionTest, eventsArriveBetweenReplies) {
    QSignalSpy events(&connection, &CdpConnection::eventReceived);
    connection.send("Target.attachToTarget", {}, {}, 1000, record());
    const int id = sent[0].value("id").toInt();
    connection.receive(R"({"method":"Target.attachedToTarget","params":{"sessionId":"S9"}})");
    connection.receive(R"({"method":"Page.frameNavigated","params":{},"sessionId":"S9"})");
    connection.receive(QJsonDocument(QJsonObject{{"id", id}, {"result", QJsonObject{{"sessionId", "S9"}}}}).toJson());
    ASSERT_EQ(events.count(), 2);
    EXPECT_EQ(events[0][0].toString(), "Target.attachedToTarget");
    EXPECT_EQ(events[1][2].toString(), "S9");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result.value("sessionId").toString(), "S9");
}

TEST_F(CdpConnectionTest, closeFailsPendingAndLaterCommands) {
    connection.send("A", {}, {}, 5000, record());
    connection.send("B", {}, {}, 5000, record());
    connection.close();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::Closed);
    connection.send("C", {}, {}, 5000, record());
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(replies.size(), 2u);
    spinUntil([this] { return replies.size() == 3; });
    EXPECT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].status, CdpReply::Status::Closed);
}

TEST_F(CdpConnectionTest, failedWriteFailsThatCommand) {
    writable = false;
    connection.send("A", {}, {}, 5000, record());
    EXPECT_TRUE(replies.empty());
    spinUntil([this] { return !replies.empty(); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, CdpReply::Status::Closed);
}

// A scripted Chromium behind a CdpTransport: answers commands by method from the event loop, as the pipe would.
class ScriptedBrowser {
public:
    using Handler = std::function<std::optional<QJsonObject>(const QJsonObject& command)>; // nullopt: never answer

    explicit ScriptedBrowser(CdpTransport& transport) : m_transport(transport) {
        transport.connection().setWriter([this](const QByteArray& message) {
            const QJsonObject command = parse(message);
            commands.push_back(command);
            const QString method = command.value("method").toString();
            auto handler = handlers.find(method);
            if (handler == handlers.end())
                return true;
            const auto answer = handler->second(command);
            if (!answer)
                return true;
            QJsonObject reply = *answer;
            reply.insert("id", command.value("id"));
            if (command.contains("sessionId"))
                reply.insert("sessionId", command.value("sessionId"));
            QTimer::singleShot(0, &m_transport,
                               [this, reply] { m_transport.connection().receive(QJsonDocument(reply).toJson()); });
            return true;
        });
        handlers["Target.attachToTarget"] = [this](const QJsonObject& c) -> std::optional<QJsonObject> {
            ++attaches;
            const QString target = c.value("params").toObject().value("targetId").toString();
            return result({{"sessionId", "session-" + target + "-" + QString::number(attaches)}});
        };
        handlers["Page.navigate"] = [](const QJsonObject&) -> std::optional<QJsonObject> {
            return result({{"frameId", "F"}, {"loaderId", "L"}});
        };
    }

    static QJsonObject result(const QJsonObject& value) { return QJsonObject{{"result", value}}; }
    static QJsonObject error(int code, const QString& message) {
        return QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}};
    }

    // Targets: pairs of (id, type); each page answers its visibility from visibility[id] ("" = never answers).
    void setTargets(const std::vector<std::pair<QString, QString>>& targets) {
        handlers["Target.getTargets"] = [targets](const QJsonObject&) -> std::optional<QJsonObject> {
            QJsonArray infos;
            for (const auto& [id, type] : targets)
                infos.append(QJsonObject{{"targetId", id}, {"type", type}, {"url", "http://x.example/" + id}});
            return result({{"targetInfos", infos}});
        };
    }
    void setVisibility(std::map<QString, QString> states) {
        handlers["Runtime.evaluate"] = [states](const QJsonObject& c) -> std::optional<QJsonObject> {
            const QString session = c.value("sessionId").toString();
            for (const auto& [target, state] : states) {
                if (session.startsWith("session-" + target + "-"))
                    return state.isEmpty()
                               ? std::nullopt
                               : std::optional(result({{"result", QJsonObject{{"type", "string"}, {"value", state}}}}));
            }
            return std::nullopt;
        };
    }
    void setHistory(const QJsonObject& answer) {
        handlers["Page.getNavigationHistory"] = [answer](const QJsonObject&) -> std::optional<QJsonObject> {
            return answer;
        };
    }

    std::vector<QJsonObject> sentWith(const QString& method) const {
        std::vector<QJsonObject> found;
        for (const QJsonObject& c : commands)
            if (c.value("method").toString() == method)
                found.push_back(c);
        return found;
    }

    std::map<QString, Handler> handlers;
    std::vector<QJsonObject> commands;
    int attaches = 0;

private:
    CdpTransport& m_transport;
};

class TestableCdpTransport : public CdpTransport {
public:
    using CdpTransport::markDead;
};

class CdpTransportTest : public testing::Test {
protected:
    CdpTransportTest() : browser(transport) {
        transport.setTimeouts({300, 200, 60});
        transport.setDesktopOpener([this](const QString& url) { desktop << url; });
    }

    std::optional<std::optional<PageInfo>> currentPage() {
        std::optional<std::optional<PageInfo>> answer;
        int calls = 0;
        transport.requestCurrentPage([&](std::optional<PageInfo> page) {
            ++calls;
            answer = page;
        });
        spinUntil([&] { return calls > 0; });
        spinFor(5);
        EXPECT_LE(calls, 1);
        return answer;
    }

    static QJsonObject history(int index, QJsonArray entries) {
        return ScriptedBrowser::result({{"currentIndex", index}, {"entries", entries}});
    }

    TestableCdpTransport transport;
    ScriptedBrowser browser;
    QStringList desktop;
};

TEST_F(CdpTransportTest, openUrlNavigatesTheOnlyPageTarget) {
    browser.setTargets({{"UI", "browser_ui"}, {"T1", "page"}, {"IF", "iframe"}, {"SW", "service_worker"}});
    transport.openUrl("http://a.example/?q=a,b");
    spinUntil([&] { return !browser.sentWith("Page.navigate").empty(); });
    const auto navigations = browser.sentWith("Page.navigate");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].value("params").toObject().value("url").toString(), "http://a.example/?q=a,b");
    EXPECT_TRUE(navigations[0].value("sessionId").toString().startsWith("session-T1-"));
    EXPECT_TRUE(browser.sentWith("Runtime.evaluate").empty()) << "one tab needs no probe";
    const auto attach = browser.sentWith("Target.attachToTarget");
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_TRUE(attach[0].value("params").toObject().value("flatten").toBool());
}

TEST_F(CdpTransportTest, picksTheVisibleTabThenTheBusyOneThenTheFirst) {
    struct Case {
        const char* name;
        std::map<QString, QString> visibility;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"secondVisible", {{"T1", "hidden"}, {"T2", "visible"}, {"T3", "hidden"}}, "T2"},
        {"busyTabBeatsHidden", {{"T1", "hidden"}, {"T2", "hidden"}, {"T3", ""}}, "T3"},
        {"allHiddenFirstListed", {{"T1", "hidden"}, {"T2", "hidden"}, {"T3", "hidden"}}, "T1"},
        {"twoVisibleFirstListed", {{"T1", "hidden"}, {"T2", "visible"}, {"T3", "visible"}}, "T2"},
    };
    for (const Case& c : cases) {
        TestableCdpTransport fresh;
        fresh.setTimeouts({300, 200, 60});
        ScriptedBrowser scripted(fresh);
        scripted.setTargets({{"T1", "page"}, {"T2", "page"}, {"T3", "page"}});
        scripted.setVisibility(c.visibility);
        fresh.openUrl("http://b.example/");
        spinUntil([&] { return !scripted.sentWith("Page.navigate").empty(); });
        const auto navigations = scripted.sentWith("Page.navigate");
        ASSERT_EQ(navigations.size(), 1u) << c.name;
        EXPECT_TRUE(navigations[0].value("sessionId").toString().startsWith("session-" + c.expected + "-")) << c.name;
    }
}

TEST_F(CdpTransportTest, tieBreakPrefersTheTabUsedLast) {
    browser.setTargets({{"T1", "page"}, {"T2", "page"}});
    browser.setVisibility({{"T1", "hidden"}, {"T2", "visible"}});
    transport.openUrl("http://a.example/");
    spinUntil([&] { return browser.sentWith("Page.navigate").size() == 1; });
    browser.setVisibility({{"T1", "visible"}, {"T2", "visible"}});
    transport.openUrl("http://b.example/");
    spinUntil([&] { return browser.sentWith("Page.navigate").size() == 2; });
    const auto navigations = browser.sentWith("Page.navigate");
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_TRUE(navigations[1].value("sessionId").toString().startsWith("session-T2-"));
}

TEST_F(CdpTransportTest, noTabOpensANewOne) {
    browser.setTargets({{"UI", "browser_ui"}});
    browser.handlers["Target.createTarget"] = [](const QJsonObject&) -> std::optional<QJsonObject> {
        return ScriptedBrowser::result({{"targetId", "NEW"}});
    };
    transport.openUrl("http://a.example/");
    spinUntil([&] { return !browser.sentWith("Target.createTarget").empty(); });
    const auto created = browser.sentWith("Target.createTarget");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].value("params").toObject().value("url").toString(), "http://a.example/");
    const auto page = currentPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(*page) << "no tab: no page";
}

TEST_F(CdpTransportTest, refusedForeignSchemesGoToTheDesktop) {
    struct Case {
        QString url;
        QJsonObject answer;
        bool desktop;
    };
    const QJsonObject aborted = ScriptedBrowser::result({{"frameId", "F"}, {"errorText", "net::ERR_ABORTED"}});
    const std::vector<Case> cases = {
        {"mailto:someone@example.org", aborted, true},
        {"MAILTO:someone@example.org", aborted, true},
        {"news:comp.lang", ScriptedBrowser::error(-32000, "Cannot navigate"), true},
        {"javascript:void(0)", aborted, false},
        {"http://127.0.0.1:1/", ScriptedBrowser::result({{"errorText", "net::ERR_UNSAFE_PORT"}}), false},
        {"not a url", ScriptedBrowser::error(-32000, "Cannot navigate to invalid URL"), false},
        {"mailto:ok@example.org", ScriptedBrowser::result({{"frameId", "F"}}), false},
    };
    browser.setTargets({{"T1", "page"}});
    QStringList expected;
    for (const Case& c : cases) {
        browser.handlers["Page.navigate"] = [answer = c.answer](const QJsonObject&) -> std::optional<QJsonObject> {
            return answer;
        };
        const size_t before = browser.sentWith("Page.navigate").size();
        transport.openUrl(c.url);
        spinUntil([&] { return browser.sentWith("Page.navigate").size() > before; });
        spinFor(10);
        if (c.desktop)
            expected << c.url;
        EXPECT_EQ(desktop, expected) << c.url.toStdString();
    }
    // A navigation that merely takes long is not a refusal.
    browser.handlers["Page.navigate"] = [](const QJsonObject&) -> std::optional<QJsonObject> { return std::nullopt; };
    transport.openUrl("mailto:slow@example.org");
    spinFor(400);
    EXPECT_EQ(desktop, expected);
}

TEST_F(CdpTransportTest, aPendingNavigationDoesNotHoldBackTheNext) {
    browser.setTargets({{"T1", "page"}});
    browser.handlers["Page.navigate"] = [](const QJsonObject&) -> std::optional<QJsonObject> { return std::nullopt; };
    browser.setHistory(history(0, {QJsonObject{{"url", "http://old.example/"}, {"title", "Old"}}}));
    transport.openUrl("http://slow.example/");
    spinUntil([&] { return browser.sentWith("Page.navigate").size() == 1; });
    transport.openUrl("http://next.example/");
    spinUntil([&] { return browser.sentWith("Page.navigate").size() == 2; }, 100);
    EXPECT_EQ(browser.sentWith("Page.navigate").size(), 2u);
    const auto page = currentPage();
    ASSERT_TRUE(page && *page);
    EXPECT_EQ((*page)->url, "http://old.example/");
}

TEST_F(CdpTransportTest, windowInfoReadsTheCommittedEntry) {
    browser.setTargets({{"T1", "page"}});
    browser.setHistory(history(1, {QJsonObject{{"url", "http://a.example/"}, {"title", "A"}},
                                   QJsonObject{{"url", "http://b.example/"}, {"title", "B, b"}},
                                   QJsonObject{{"url", "http://c.example/"}, {"title", "C"}}}));
    auto page = currentPage();
    ASSERT_TRUE(page && *page);
    EXPECT_EQ((*page)->url, "http://b.example/");
    EXPECT_EQ((*page)->title, "B, b");

    browser.setHistory(history(0, {QJsonObject{{"url", "http://n.example/"}}}));
    page = currentPage();
    ASSERT_TRUE(page && *page);
    EXPECT_EQ((*page)->title, "");
    EXPECT_EQ(browser.attaches, 1) << "the session is kept between polls";
}

TEST_F(CdpTransportTest, malformedHistoryGivesNoPage) {
    browser.setTargets({{"T1", "page"}});
    const std::vector<QJsonObject> answers = {
        ScriptedBrowser::result({}),
        history(3, {QJsonObject{{"url", "http://a.example/"}}}),
        history(-1, {QJsonObject{{"url", "http://a.example/"}}}),
        history(0, {QJsonObject{{"title", "no url"}}}),
        history(0, {QJsonObject{{"url", 42}}}),
        history(0, {QJsonValue("not an object")}),
        ScriptedBrowser::result({{"currentIndex", "0"}, {"entries", QJsonArray{QJsonObject{{"url", "http://a/"}}}}}),
        ScriptedBrowser::error(-32000, "No history"),
    };
    for (const QJsonObject& answer : answers) {
        browser.setHistory(answer);
        const auto page = currentPage();
        ASSERT_TRUE(page) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_FALSE(*page) << QJsonDocument(answer).toJson().toStdString();
    }
}

TEST_F(CdpTransportTest, unansweredStepsTimeOutToNoPage) {
    for (const char* silent : {"Target.getTargets", "Target.attachToTarget", "Page.getNavigationHistory"}) {
        TestableCdpTransport fresh;
        fresh.setTimeouts({300, 80, 60});
        ScriptedBrowser scripted(fresh);
        scripted.setTargets({{"T1", "page"}});
        scripted.setHistory(history(0, {QJsonObject{{"url", "http://a.example/"}}}));
        scripted.handlers[silent] = [](const QJsonObject&) -> std::optional<QJsonObject> { return std::nullopt; };
        int calls = 0;
        std::optional<PageInfo> answer = PageInfo{};
        fresh.requestCurrentPage([&](std::optional<PageInfo> page) {
            ++calls;
            answer = page;
        });
        spinUntil([&] { return calls > 0; });
        EXPECT_EQ(calls, 1) << silent;
        EXPECT_FALSE(answer) << silent;
    }
}

TEST_F(CdpTransportTest, lostSessionsAreAttachedAgain) {
    browser.setTargets({{"T1", "page"}});
    browser.setHistory(history(0, {QJsonObject{{"url", "http://a.example/"}}}));
    ASSERT_TRUE(*currentPage());
    EXPECT_EQ(transport.cachedSessions(), 1);
    const QString session = browser.sentWith("Page.getNavigationHistory").back().value("sessionId").toString();
    transport.connection().receive(
        QJsonDocument(QJsonObject{{"method", "Target.detachedFromTarget"},
                                  {"params", QJsonObject{{"sessionId", session}, {"targetId", "T1"}}}})
            .toJson());
    EXPECT_EQ(transport.cachedSessions(), 0);
    ASSERT_TRUE(*currentPage());
    EXPECT_EQ(browser.attaches, 2);

    browser.setHistory(ScriptedBrowser::error(-32001, "Session with given id not found."));
    EXPECT_FALSE(*currentPage());
    EXPECT_EQ(transport.cachedSessions(), 0);

    // A tab that has gone from the target list takes its session with it.
    browser.setHistory(history(0, {QJsonObject{{"url", "http://a.example/"}}}));
    ASSERT_TRUE(*currentPage());
    browser.setTargets({{"T2", "page"}});
    ASSERT_TRUE(*currentPage());
    EXPECT_EQ(transport.cachedSessions(), 1);
    EXPECT_TRUE(
        browser.sentWith("Page.getNavigationHistory").back().value("sessionId").toString().startsWith("session-T2-"));
}

TEST_F(CdpTransportTest, deadBrowserAnswersNothingAndPendingRequestsEnd) {
    browser.setTargets({{"T1", "page"}});
    browser.handlers["Page.getNavigationHistory"] = [](const QJsonObject&) -> std::optional<QJsonObject> {
        return std::nullopt;
    };
    int calls = 0;
    std::optional<PageInfo> answer = PageInfo{};
    transport.requestCurrentPage([&](std::optional<PageInfo> page) {
        ++calls;
        answer = page;
    });
    spinUntil([&] { return !browser.sentWith("Page.getNavigationHistory").empty(); });
    transport.markDead();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(transport.isAlive());

    const size_t sentBefore = browser.commands.size();
    transport.openUrl("http://a.example/");
    const auto page = currentPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(*page);
    EXPECT_EQ(browser.commands.size(), sentBefore);
}

} // namespace

namespace {

TEST_F(CdpTransportTest, tabsAttachedByTheBrowserNeedNoAttachOfTheirOwn) {
    browser.setTargets({{"T1", "page"}});
    browser.setHistory(history(0, {QJsonObject{{"url", "http://a.example/"}}}));
    const auto attached = [](const QString& target, const QString& type, const QString& session) {
        return QJsonDocument(QJsonObject{{"method", "Target.attachedToTarget"},
                                         {"params", QJsonObject{{"sessionId", session},
                                                                {"targetInfo",
                                                                 QJsonObject{{"targetId", target}, {"type", type}}}}}})
            .toJson();
    };
    transport.connection().receive(attached("W1", "service_worker", "SW"));
    transport.connection().receive(attached("T1", "page", "AUTO"));
    EXPECT_EQ(transport.cachedSessions(), 1);
    ASSERT_TRUE(*currentPage());
    EXPECT_EQ(browser.attaches, 0);
    EXPECT_EQ(browser.sentWith("Page.getNavigationHistory").back().value("sessionId").toString(), "AUTO");
}

} // namespace
