#pragma once
// A channel with no browser behind it: records what the link sends and lets a test deliver what a browser would.

#include "browser/cdp_channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <vector>

class FakeCdpChannel : public CdpChannel {
public:
    explicit FakeCdpChannel(bool openAtOnce = true) {
        if (openAtOnce)
            setOpen();
    }

    void send(const QByteArray& message) override {
        if (state() == State::Closed)
            return;
        const QJsonObject command = QJsonDocument::fromJson(message).object();
        sent.push_back(command);
        if (onSend)
            onSend(command);
    }

    void deliver(const QJsonObject& message) { emit messageReceived(QJsonDocument(message).toJson()); }
    void deliverRaw(const QByteArray& message) { emit messageReceived(message); }
    void open() { setOpen(); }
    void close() { setClosed(); }

    std::vector<QJsonObject> sent;
    std::function<void(const QJsonObject& command)> onSend;
};
