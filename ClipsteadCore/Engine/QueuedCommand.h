#pragma once

#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Foundation/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class ConsoleLogger;
class JobTask;

// What a command gives its completion: the command's output, or the error that ended it.
using CommandResult = Result<QString>;
// Told the outcome of a command that ran, or whose command line could not be made. It reports its own
// troubles and does not throw: the queue has nobody to hand an error to.
using CommandCompletion = std::function<QCoro::Task<>(CommandResult)>;
// Makes a command line when the queue starts the command; throws when it cannot.
using CommandResolver = std::function<QString()>;
// An action done inside the application; its text is the command's output. It watches the token so a stop
// reaches whatever it is waiting on, and then ends soon, by returning or by throwing.
using NativeAction = std::function<QCoro::Task<QString>(const CancellationToken &cancellation)>;

// One unit of work for the execution queue: a shell command line, fixed or made at start, or a native
// action, together with the task it runs for and where it reports. Each command has an id of its own.
class QueuedCommand
{
public:
    static QueuedCommand fixed(QString command, std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                               std::optional<ShellEnvironment> environment, std::optional<QString> workingDirectory,
                               CommandCompletion onCompletion);
    static QueuedCommand resolved(std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                                  std::optional<ShellEnvironment> environment, std::optional<QString> workingDirectory,
                                  CommandResolver commandResolver, CommandCompletion onCompletion);
    static QueuedCommand native(std::shared_ptr<JobTask> task, ConsoleLogger &logger, NativeAction nativeAction,
                                CommandCompletion onCompletion);

    const QUuid &id() const { return m_id; }
    const std::shared_ptr<JobTask> &task() const { return m_task; }
    ConsoleLogger &logger() const { return *m_logger; }
    // The child's whole environment; absent, it inherits the application's.
    const std::optional<ShellEnvironment> &environment() const { return m_environment; }
    const std::optional<QString> &workingDirectory() const { return m_workingDirectory; }
    const CommandCompletion &onCompletion() const { return m_onCompletion; }
    const NativeAction &nativeAction() const { return m_nativeAction; }

    // The text the queue logs and, for a shell command, runs: "[Native Action]" for a native action, else
    // what the resolver makes (running it, with all it does; its error passes through), else the fixed text.
    QString commandString() const;

private:
    QueuedCommand(std::shared_ptr<JobTask> task, ConsoleLogger &logger, std::optional<ShellEnvironment> environment,
                  std::optional<QString> workingDirectory, CommandCompletion onCompletion);

    QUuid m_id;
    std::optional<QString> m_commandString;
    CommandResolver m_commandResolver;
    std::shared_ptr<JobTask> m_task;
    ConsoleLogger *m_logger;
    std::optional<ShellEnvironment> m_environment;
    std::optional<QString> m_workingDirectory;
    CommandCompletion m_onCompletion;
    NativeAction m_nativeAction;
};
