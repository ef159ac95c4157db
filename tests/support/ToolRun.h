#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The outcome of one finished child: its exit code (-1 when it did not start or exit normally), and its
// standard output and error, kept apart so a test can tell a printed result from a diagnostic.
struct ToolRunResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program to completion without a shell, with the given environment, optional standard input and a
// generous time-out. Events of the calling thread are processed meanwhile.
ToolRunResult runTool(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      const QByteArray &input = {});
