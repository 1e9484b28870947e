// Stands in for Chromium on --remote-debugging-pipe: reads NUL-ended commands on fd 3, answers on fd 4, mixing
// in garbage and splitting each answer over several writes. Usage: fake_pipe_browser <mode> <marker file>
//   answer  answer every command (one page target); Browser.close answers, notes "close" and exits
//   quit    exit as soon as the first command arrives
//   hang    read everything, answer nothing, ignore Browser.close and the pipe's end
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <unistd.h>

namespace {

void writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(4, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            _exit(3);
        done += n;
    }
}

void answer(const QJsonObject& command, const QJsonObject& result) {
    QJsonObject reply{{"id", command.value("id")}, {"result", result}};
    if (command.contains("sessionId"))
        reply.insert("sessionId", command.value("sessionId"));
    writeAll(QByteArray("not json at all", 15) + '\0');
    writeAll(R"({"method":"Target.targetInfoChanged","params":{}})" + QByteArray(1, '\0'));
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\0';
    const qsizetype third = bytes.size() / 3;
    writeAll(bytes.left(third));
    writeAll(bytes.mid(third, third));
    writeAll(bytes.mid(2 * third));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    QFile marker(QString::fromLocal8Bit(argv[2]));
    marker.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    marker.write("started\n");
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(3, buffer, sizeof buffer);
        if (n <= 0) {
            // The controller closed the pipe: Chromium exits then, a hung one does not.
            while (mode == "hang")
                pause();
            return 0;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\0')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString method = command.value("method").toString();
            if (mode == "quit")
                return 0;
            if (mode == "hang")
                continue;
            if (method == "Target.setDiscoverTargets") {
                // Discovery reports the tab before it answers, as Chromium does.
                writeAll(
                    R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"T1","type":"page"}}})" +
                    QByteArray(1, '\0'));
                answer(command, {});
            } else if (method == "Target.getTargets")
                answer(command,
                       QJsonObject{{"targetInfos", QJsonArray{QJsonObject{{"targetId", "T1"}, {"type", "page"}}}}});
            else if (method == "Target.attachToTarget")
                answer(command, QJsonObject{{"sessionId", "S1"}});
            else if (method == "Page.getNavigationHistory")
                answer(command, QJsonObject{{"currentIndex", 0},
                                            {"entries", QJsonArray{QJsonObject{{"url", "http://fake.example/,x"},
                                                                               {"title", "Fake"}}}}});
            else if (method == "Browser.close") {
                marker.write("close\n");
                answer(command, {});
                return 0;
            } else
                answer(command, {});
        }
    }
}
