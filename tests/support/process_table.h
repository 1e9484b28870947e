#pragma once
// The machine's processes as /proc shows them, for tests that must see that a program they caused to run is gone:
// killed and reaped, or at least no longer running.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <sys/types.h>
#include <unistd.h>

struct ProcessStat {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?'; // 'Z': ended, waiting for its parent to reap it
    QByteArray name;  // the program's, as the kernel shortens it
};

inline QList<ProcessStat> Processes() {
    QList<ProcessStat> all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !file.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent group ...": the name may hold spaces and parentheses, so it ends at the last ')'.
        const QByteArray line = file.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields[0].isEmpty())
            continue;
        all << ProcessStat{pid, fields[1].toInt(), fields[2].toInt(), fields[0][0],
                           line.mid(open + 1, close - open - 1)};
    }
    return all;
}

// Children of parent, zombies included: a child its parent has not reaped is still there.
inline QList<ProcessStat> ChildProcesses(pid_t parent = getpid()) {
    QList<ProcessStat> children;
    for (const ProcessStat& process : Processes())
        if (process.parent == parent)
            children << process;
    return children;
}

// Members of a process group that still run (not zombies, which only wait for whoever adopted them).
inline QList<ProcessStat> RunningInGroup(pid_t group) {
    QList<ProcessStat> running;
    for (const ProcessStat& process : Processes())
        if (process.group == group && process.state != 'Z')
            running << process;
    return running;
}
