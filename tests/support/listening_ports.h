#pragma once
// Whether a process listens on a TCP port anyone on the machine could reach: its socket inodes against the
// kernel's table of listening sockets.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

inline bool ListensOnTcp(qint64 pid) {
    QSet<QString> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A") // TCP_LISTEN
                listening.insert(fields[9]);
        }
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds + "/" + fd).symLinkTarget();
        const QString name = QFileInfo(target).fileName(); // "socket:[inode]"
        if (name.startsWith("socket:[") && listening.contains(name.mid(8, name.size() - 9)))
            return true;
    }
    return false;
}
