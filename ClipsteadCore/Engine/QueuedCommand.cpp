/*
 * Builds the three kinds of queued command through one private constructor. Each factory sets the
 * shared fields and then fills one of three: the fixed text, the resolver or the native action.
 * commandString() checks them in the order native, resolver, fixed, so the first one present
 * decides the text.
 */
#include "ClipsteadCore/Engine/QueuedCommand.h"

#include <utility>

// Every command gets a fresh random id here, so two commands built from the same inputs still
// differ. The logger is kept only by address, so it must outlive the command.
QueuedCommand::QueuedCommand(std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                             std::optional<ShellEnvironment> environment, std::optional<QString> workingDirectory,
                             CommandCompletion onCompletion)
    : m_id(QUuid::createUuid())
    , m_task(std::move(task))
    , m_logger(&logger)
    , m_environment(std::move(environment))
    , m_workingDirectory(std::move(workingDirectory))
    , m_onCompletion(std::move(onCompletion))
{
}

QueuedCommand QueuedCommand::fixed(QString command, std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                                   std::optional<ShellEnvironment> environment,
                                   std::optional<QString> workingDirectory, CommandCompletion onCompletion)
{
    QueuedCommand queued(std::move(task), logger, std::move(environment), std::move(workingDirectory),
                         std::move(onCompletion));
    queued.m_commandString = std::move(command);
    return queued;
}

QueuedCommand QueuedCommand::resolved(std::shared_ptr<JobTask> task, ConsoleLogger &logger,
                                      std::optional<ShellEnvironment> environment,
                                      std::optional<QString> workingDirectory, CommandResolver commandResolver,
                                      CommandCompletion onCompletion)
{
    QueuedCommand queued(std::move(task), logger, std::move(environment), std::move(workingDirectory),
                         std::move(onCompletion));
    queued.m_commandResolver = std::move(commandResolver);
    return queued;
}

QueuedCommand QueuedCommand::native(std::shared_ptr<JobTask> task, ConsoleLogger &logger, NativeAction nativeAction,
                                    CommandCompletion onCompletion)
{
    // A native action runs inside the application, so it gets neither an environment nor a working
    // directory.
    QueuedCommand queued(std::move(task), logger, std::nullopt, std::nullopt, std::move(onCompletion));
    queued.m_nativeAction = std::move(nativeAction);
    return queued;
}

QString QueuedCommand::commandString() const
{
    if (m_nativeAction)
        return QStringLiteral("[Native Action]");
    // The resolver is called on every call and nothing is cached, so each log or run makes the
    // line anew and may throw.
    if (m_commandResolver)
        return m_commandResolver();
    return m_commandString.value_or(QString());
}
