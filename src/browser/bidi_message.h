#pragma once
// The WebDriver BiDi wire format as Firefox speaks it: commands out, replies and events in. Pure functions.

#include "url_scheme.h" // IsBrowserScheme, the one rule for both browsers

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct BidiMessage {
    enum class Kind { Success, Error, Event, Invalid };
    Kind kind = Kind::Invalid;
    qint64 id = -1;     // the command this answers; -1 for events and unparsable text
    QJsonObject result; // "result" of a success, "params" of an event
    QString error;      // error code ("session not created", "invalid argument", …)
    QString message;    // human-readable error text
    QString method;     // event name
};

// Classifies one text frame. Anything that is not a JSON object of a known type, or lacks the fields of its
// type, is Invalid.
BidiMessage ParseBidiMessage(const QByteArray& text);

// One command frame.
QByteArray BidiCommand(qint64 id, const QString& method, const QJsonObject& params = {});

// The error a client meets when another client's session is still open (Firefox keeps a session whose socket
// dropped, so this usually means a leak).
bool IsSessionTaken(const BidiMessage& reply);

// The port in WebDriverBiDiServer.json ({"ws_host":"127.0.0.1","ws_port":P}); only loopback hosts are taken.
std::optional<quint16> ParseBidiServerFile(const QByteArray& json);

struct BidiContext {
    QString id;
    QString url; // the committed URL
};

// Top-level contexts (tabs) of a browsingContext.getTree result, in tab-strip order.
std::vector<BidiContext> TopLevelContexts(const QJsonObject& treeResult);

// The plain value of a script.evaluate result: strings, numbers, booleans, null and arrays of them.
// nullopt when the script threw or the result has another shape.
std::optional<QJsonValue> EvaluatedValue(const QJsonObject& evaluateResult);

// True for text that names a resource on its own: a scheme followed by ':'. Firefox resolves anything else
// against the page on show, which is never what the agent means.
bool IsAbsoluteUrl(const QString& url);
