// roamling-icon-decoder: decodes one page icon in a process of its own, so the agent can stop a decode that runs
// too long and bound its memory (page_icon_worker.h). Reads the icon's bytes on standard input, writes the answer of
// page_icon_decode.h on standard output, and does nothing else: it writes no file and opens no display or network
// connection (what it reads besides its input are Qt's plugins and the fonts' configuration).
//   roamling-icon-decoder <side>
// Exits 0 with an answer, 1 when the bytes are no icon, 2 on a wrong call.
#include "page_icon_decode.h"

#include <QGuiApplication>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

// At most limit + 1 bytes, so a larger input is seen without reading it all.
QByteArray readInput(qsizetype limit) {
    QByteArray bytes;
    char chunk[65536];
    while (bytes.size() <= limit) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

bool writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int side = argc == 2 ? std::atoi(argv[1]) : 0;
    if (side < 1 || side > PageIconDecode::MaxSide)
        return 2;
    const QByteArray bytes = readInput(PageIconDecode::MaxBytes);
    if (!PageIconDecode::refusal(bytes).isEmpty())
        return 1;
    // An SVG's text needs fonts, and fonts a QGuiApplication; the offscreen platform opens no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const QGuiApplication app(qtArgc, qtArgv);
    const QByteArray answer = PageIconDecode::answerOf(PageIconDecode::decode(bytes, side));
    if (answer.isEmpty())
        return 1;
    // Nothing is left to tidy up that the agent would notice: the process ends at once.
    std::_Exit(writeAll(answer) ? 0 : 1);
}
