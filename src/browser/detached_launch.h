#pragma once
// Starting a program that outlives the agent and never writes to its terminal.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs program with args directly (never through a shell), detached, with stdin, stdout and stderr on the null
// device. Stores the new process id in *pid when given. False when it could not be started.
bool LaunchDetached(const QString& program, const QStringList& args, qint64* pid = nullptr);

// The same, with environment instead of the agent's own.
bool LaunchDetached(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
                    qint64* pid);
