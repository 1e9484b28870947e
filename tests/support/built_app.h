#pragma once
// The programs this build made, run as a user runs them.

#include <QProcess>
#include <QString>
#include <QStringList>

// The build's program folder: roamling, its host and the packed extension.
inline const QString BuiltAppDir = QStringLiteral(ROAMLING_BINARY_DIR "/src/app");

// The build's roamling run with args as a user runs it: its exit status (-1 when it did not end in time) and what it
// printed on both streams.
struct ProgramRun {
    int status = -1;
    QString said;
};
inline ProgramRun RunRoamling(const QStringList& args) {
    QProcess roamling;
    roamling.start(BuiltAppDir + "/roamling", args);
    ProgramRun run;
    if (roamling.waitForFinished(20000))
        run.status = roamling.exitStatus() == QProcess::NormalExit ? roamling.exitCode() : -1;
    run.said = QString::fromUtf8(roamling.readAllStandardOutput() + roamling.readAllStandardError());
    return run;
}
