#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class CancellationToken;
class ShellCommand;
class ShellCommandStream;

// Outside programs that a native action runs itself, with fixed arguments and no shell.
namespace ActionProcess {

// Runs the program to its end and returns everything it wrote (the runner also logs it). Throws the
// program's ShellCommandError, or ActionStoppedError when `cancellation` fires first, which also stops the
// program.
QCoro::Task<QString> output(const ShellCommand &command, const CancellationToken &cancellation);
// The same for a program already started, whose stream must outlive the run.
QCoro::Task<QString> output(ShellCommandStream &stream, const CancellationToken &cancellation);

// Throws ActionStoppedError once `cancellation` has fired.
void throwIfStopped(const CancellationToken &cancellation);

}
