/*
 * Holds a child process's launch settings and hands them to ShellCommandStream, which does all of
 * the starting; the command keeps its logger only by address.
 */
#include "ClipsteadCore/Engine/ShellCommand.h"

#include <utility>

ShellCommand::ShellCommand(QString command, QStringList arguments, std::optional<ShellEnvironment> environment,
                           std::optional<QUrl> currentDirectoryURL, ConsoleLogger &logger)
    : m_command(std::move(command))
    , m_arguments(std::move(arguments))
    , m_environment(std::move(environment))
    , m_currentDirectoryURL(std::move(currentDirectoryURL))
    , m_logger(&logger)
{
}

ShellCommandStream ShellCommand::run() const
{
    return ShellCommandStream::start(*this);
}
