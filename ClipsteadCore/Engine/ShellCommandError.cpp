/*
 * Each factory starts from a bare Kind and fills only its own case's fields, while the others stay
 * empty or 0; description() reads none of these fields.
 */
#include "ClipsteadCore/Engine/ShellCommandError.h"

ShellCommandError ShellCommandError::commandNotFound(const QString &launchError)
{
    ShellCommandError error(Kind::commandNotFound);
    error.m_launchError = launchError;
    return error;
}

ShellCommandError ShellCommandError::executionFailed(const QString &command, int status)
{
    ShellCommandError error(Kind::executionFailed);
    error.m_command = command;
    error.m_status = status;
    return error;
}

QString ShellCommandError::description() const
{
    return QStringLiteral("The operation couldn’t be completed. (ShellCommandError error %1.)").arg(int(m_kind));
}
