#pragma once
// One page icon decoded in a process of its own (roamling-icon-decoder), since a thread cannot be stopped: the
// process runs under limits of processor time and memory, with none of the agent's open files, in a process group
// of its own that is killed whole when it takes longer than its time limit or when the worker is destroyed (the
// agent's quit), and by the kernel when the agent dies. Whatever goes wrong (a kill, a crash, an answer that is not
// exactly one small picture) gives no icon.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

class PageIconWorker : public QObject {
    Q_OBJECT
public:
    // Far above the tens of milliseconds an icon takes, even on a busy machine; a hostile one stops here.
    static constexpr int TimeLimitMs = 3000;
    static constexpr int CpuSeconds = 2;
    // The decoder's whole address space: its libraries take under 100 MiB of it, a 256-pixel icon a few KiB.
    static constexpr qint64 MaxAddressSpace = qint64{256} * 1024 * 1024;

    struct Command {
        QString program; // empty: there is no decoder, and no icon is decoded
        QStringList arguments;
        int timeLimitMs = TimeLimitMs;
    };
    // roamling-icon-decoder beside the program (a build tree) or in <prefix>/lib/roamling (an installation), or the
    // one $ROAMLING_ICON_DECODER names (tests, whose programs live elsewhere). Takes side as its argument.
    static Command decoderCommand(int side);
    // The decoder for a program in programDir, in either place; "" when there is none.
    static QString decoderBeside(const QString& programDir);

    PageIconWorker(const Command& command, int side, QObject* parent = nullptr);
    // Kills a decoder still running and waits only for the kernel to take it away.
    ~PageIconWorker() override;

    // Hands the decoder the bytes; finished comes once, perhaps before start returns (a decoder that cannot be
    // started), unless the worker is destroyed first.
    void start(const QByteArray& bytes);

signals:
    // The icon, or a null image when there is none.
    void finished(const QImage& image);

private:
    void readAnswer();
    // The decoder and anything it started, only while QProcess has not reaped it: its id is still ours then.
    void killGroup();
    void end(const QImage& image);

    QProcess m_process;
    QTimer m_limit;
    QByteArray m_answer;
    Command m_command;
    int m_side;
    bool m_ended = false;
};
