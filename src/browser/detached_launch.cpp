#include "detached_launch.h"

#include <QProcess>

bool LaunchDetached(const QString& program, const QStringList& args, qint64* pid) {
    return LaunchDetached(program, args, QProcessEnvironment::systemEnvironment(), pid);
}

bool LaunchDetached(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
                    qint64* pid) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached(pid);
}
