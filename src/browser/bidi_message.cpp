#include "bidi_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

BidiMessage ParseBidiMessage(const QByteArray& text) {
    BidiMessage msg;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return msg;
    const QJsonObject obj = doc.object();
    const QString type = obj.value(QLatin1String("type")).toString();
    const QJsonValue id = obj.value(QLatin1String("id"));
    if (type == QLatin1String("event")) {
        const QJsonValue method = obj.value(QLatin1String("method"));
        if (!method.isString())
            return msg;
        msg.kind = BidiMessage::Kind::Event;
        msg.method = method.toString();
        msg.result = obj.value(QLatin1String("params")).toObject();
        return msg;
    }
    // Ids are the integers we sent; a double that is not one cannot answer any of our commands.
    if (!id.isDouble() || id.toDouble() != static_cast<double>(id.toInteger()) || id.toInteger() < 0)
        return msg;
    if (type == QLatin1String("success")) {
        const QJsonValue result = obj.value(QLatin1String("result"));
        if (!result.isObject())
            return msg;
        msg.kind = BidiMessage::Kind::Success;
        msg.id = id.toInteger();
        msg.result = result.toObject();
    } else if (type == QLatin1String("error")) {
        const QJsonValue error = obj.value(QLatin1String("error"));
        if (!error.isString())
            return msg;
        msg.kind = BidiMessage::Kind::Error;
        msg.id = id.toInteger();
        msg.error = error.toString();
        msg.message = obj.value(QLatin1String("message")).toString();
    }
    return msg;
}

QByteArray BidiCommand(qint64 id, const QString& method, const QJsonObject& params) {
    const QJsonObject cmd{
        {QLatin1String("id"), id}, {QLatin1String("method"), method}, {QLatin1String("params"), params}};
    return QJsonDocument(cmd).toJson(QJsonDocument::Compact);
}

bool IsSessionTaken(const BidiMessage& reply) {
    return reply.kind == BidiMessage::Kind::Error && reply.error == QLatin1String("session not created") &&
           reply.message.contains(QLatin1String("Maximum number of active sessions"));
}

std::optional<quint16> ParseBidiServerFile(const QByteArray& json) {
    const QJsonObject obj = QJsonDocument::fromJson(json).object();
    const QString host = obj.value(QLatin1String("ws_host")).toString();
    const QJsonValue port = obj.value(QLatin1String("ws_port"));
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("::1"))
        return std::nullopt;
    const double p = port.toDouble(-1);
    if (!port.isDouble() || p < 1 || p > 65535 || p != static_cast<double>(static_cast<int>(p)))
        return std::nullopt;
    return static_cast<quint16>(p);
}

std::vector<BidiContext> TopLevelContexts(const QJsonObject& treeResult) {
    std::vector<BidiContext> tabs;
    for (const QJsonValue& c : treeResult.value(QLatin1String("contexts")).toArray()) {
        const QJsonObject ctx = c.toObject();
        const QString id = ctx.value(QLatin1String("context")).toString();
        const QJsonValue parent = ctx.value(QLatin1String("parent"));
        if (!id.isEmpty() && (parent.isNull() || parent.isUndefined()))
            tabs.push_back({id, ctx.value(QLatin1String("url")).toString()});
    }
    return tabs;
}

static std::optional<QJsonValue> plainValue(const QJsonObject& remote) {
    const QString type = remote.value(QLatin1String("type")).toString();
    const QJsonValue value = remote.value(QLatin1String("value"));
    if (type == QLatin1String("string") && value.isString())
        return value;
    if ((type == QLatin1String("number") && value.isDouble()) || (type == QLatin1String("boolean") && value.isBool()))
        return value;
    if (type == QLatin1String("null") || type == QLatin1String("undefined"))
        return QJsonValue(QJsonValue::Null);
    if (type == QLatin1String("array") && value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) {
            const auto v = plainValue(item.toObject());
            if (!v)
                return std::nullopt;
            out.append(*v);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QJsonValue> EvaluatedValue(const QJsonObject& evaluateResult) {
    if (evaluateResult.value(QLatin1String("type")).toString() != QLatin1String("success"))
        return std::nullopt;
    return plainValue(evaluateResult.value(QLatin1String("result")).toObject());
}

bool IsAbsoluteUrl(const QString& url) {
    // RFC 3986 scheme; one letter would be a drive ("C:\page.htm"), which Firefox would also treat as relative.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(url).hasMatch();
}
