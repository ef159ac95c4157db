#include "ClipsteadCore/Engine/QueuedCommand.h"

#include <utility>

QueuedCommand::QueuedCommand(std::shared_ptr<JobTask> task, ConsoleLogger &logger)
    : m_id(QUuid::createUuid())
    , m_task(std::move(task))
    , m_logger(&logger)
{
}

QueuedCommand QueuedCommand::fixed(QString command, std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                                   std::optional<ShellEnvironment> environment,
                                   std::optional<QString> workingDirectory, CommandCompletion onCompletion)
{
    QueuedCommand queued(std::move(task), logger);
    queued.m_commandString = std::move(command);
    queued.m_environment = std::move(environment);
    queued.m_workingDirectory = std::move(workingDirectory);
    queued.m_onCompletion = std::move(onCompletion);
    return queued;
}

QueuedCommand QueuedCommand::resolved(std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                                      std::optional<ShellEnvironment> environment,
                                      std::optional<QString> workingDirectory, CommandResolver commandResolver,
                                      CommandCompletion onCompletion)
{
    QueuedCommand queued(std::move(task), logger);
    queued.m_environment = std::move(environment);
    queued.m_workingDirectory = std::move(workingDirectory);
    queued.m_commandResolver = std::move(commandResolver);
    queued.m_onCompletion = std::move(onCompletion);
    return queued;
}

QueuedCommand QueuedCommand::native(std::shared_ptr<JobTask> task, ConsoleLogger &logger, NativeAction nativeAction,
                                    CommandCompletion onCompletion)
{
    QueuedCommand queued(std::move(task), logger);
    queued.m_nativeAction = std::move(nativeAction);
    queued.m_onCompletion = std::move(onCompletion);
    return queued;
}

QString QueuedCommand::commandString() const
{
    if (m_nativeAction)
        return QStringLiteral("[Native Action]");
    if (m_commandResolver)
        return m_commandResolver();
    return m_commandString.value_or(QString());
}
