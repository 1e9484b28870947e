#pragma once
// The browsers (main processes, not their helpers) running on a profile, and every process of a test's home, read
// from /proc.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>

inline QList<qint64> browsersOn(const QString& profile) {
    QList<qint64> pids;
    const QByteArray wanted = "--user-data-dir=" + profile.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!numeric || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.contains(wanted) &&
            !std::any_of(args.begin(), args.end(), [](const QByteArray& a) { return a.startsWith("--type="); }))
            pids << pid;
    }
    return pids;
}

// Every process (a browser's helpers and its native host included) whose environment holds HOME=home: what a test
// that gave a browser its own home started, and nothing else.
inline QList<qint64> processesOfHome(const QString& home) {
    QList<qint64> pids;
    const QByteArray wanted = "HOME=" + home.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile environ("/proc/" + entry + "/environ");
        if (numeric && pid != QCoreApplication::applicationPid() && environ.open(QIODevice::ReadOnly) &&
            environ.readAll().split('\0').contains(wanted))
            pids << pid;
    }
    return pids;
}

// Chromium's main processes (not its helpers) of a test's home: Debian's /usr/bin/chromium runs this program.
inline QList<qint64> ChromiumMainsOfHome(const QString& home) {
    QList<qint64> pids;
    for (const qint64 pid : processesOfHome(home)) {
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        QFile cmdline(proc + "/cmdline");
        if (QFile::symLinkTarget(proc + "/exe") != QLatin1String("/usr/lib/chromium/chromium") ||
            !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (std::none_of(args.begin(), args.end(), [](const QByteArray& a) { return a.startsWith("--type="); }))
            pids << pid;
    }
    return pids;
}
