// What a browser may send: the pipe's NUL framing, DevTools replies and events fed to a live transport with
// requests in flight, and WebDriver BiDi frames. Nothing may crash, and every request is answered at most once.
#include "browser/bidi_message.h"
#include "browser/cdp_connection.h"
#include "browser/chromium_link.h"
#include "fuzz_input.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// Takes what the link sends; the fuzz input plays the browser's side.
class InputChannel : public CdpChannel {
public:
    InputChannel() { setOpen(); }
    void send(const QByteArray&) override { ++sent; }
    void feed(const QByteArray& message) { emit messageReceived(message); }
    void end() { setClosed(); }
    int sent = 0;
};

QList<QByteArray> nulPieces(const QByteArray& stream) {
    QList<QByteArray> pieces;
    for (const QByteArray& piece : stream.split('\0'))
        if (!piece.isEmpty())
            pieces.append(piece);
    return pieces;
}

void framing(FuzzInput& in, const QByteArray& stream) {
    NulFramer framer;
    QList<QByteArray> messages;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype chunk = 1 + qsizetype(in.upTo(63));
        messages += framer.push(stream.mid(at, chunk));
        at += chunk;
    }
    // Whatever follows the last NUL is an unfinished message: still buffered, not delivered.
    FUZZ_CHECK(messages == nulPieces(stream.left(stream.lastIndexOf('\0') + 1)));
}

void devTools(FuzzInput& in, const QList<QByteArray>& messages) {
    auto* channel = new InputChannel;
    ChromiumLink link{std::unique_ptr<CdpChannel>(channel)};
    link.setTimeouts({60000, 60000, 60000});
    QCoreApplication::processEvents();
    int asked = 0;
    int answers = 0;
    const unsigned requests = 1 + in.upTo(3);
    for (unsigned i = 0; i < requests; ++i) {
        if (in.flag()) {
            link.openUrl(QStringLiteral("http://site.example/a,b"));
        } else {
            ++asked;
            link.requestCurrentPage([&answers](std::optional<PageInfo>) { ++answers; });
        }
    }
    for (const QByteArray& message : messages) {
        channel->feed(message);
        QCoreApplication::processEvents();
    }
    FUZZ_CHECK(answers <= asked);
    channel->end();
    QCoreApplication::processEvents();
    // Once the browser has gone every request has had its one answer.
    FUZZ_CHECK(answers == asked);
    link.requestCurrentPage([&answers](std::optional<PageInfo> page) {
        FUZZ_CHECK(!page);
        ++answers;
    });
    QCoreApplication::processEvents();
    FUZZ_CHECK(answers == asked + 1);
}

void bidi(const QList<QByteArray>& messages) {
    for (const QByteArray& message : messages) {
        const BidiMessage parsed = ParseBidiMessage(message);
        if (parsed.kind == BidiMessage::Kind::Success || parsed.kind == BidiMessage::Kind::Error)
            FUZZ_CHECK(parsed.id >= 0);
        if (parsed.kind == BidiMessage::Kind::Success) {
            TopLevelContexts(parsed.result);
            EvaluatedValue(parsed.result);
        }
        IsSessionTaken(parsed);
        ParseBidiServerFile(message);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput choices(data, size); // chunk sizes and requests, read from the same bytes
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> messages = nulPieces(stream);
    framing(choices, stream);
    devTools(choices, messages);
    bidi(messages);
    return 0;
}
