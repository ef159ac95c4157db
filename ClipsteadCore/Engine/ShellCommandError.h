#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// Why a child process gave no result. The cases carry data for callers that inspect them, but no text of
// their own: the description names only the type and the case's ordinal, which is what the log and a
// task's stored "error" show.
class ShellCommandError : public ClipsteadError
{
public:
    // In this order: the ordinal is part of the description. Nothing raises invalidOutput.
    enum class Kind { commandNotFound, executionFailed, invalidOutput };

    // The child could not be started; `launchError` is the platform's description of why.
    static ShellCommandError commandNotFound(const QString &launchError);
    // The child ended with a status other than 0 (the signal's number when a signal ended it).
    static ShellCommandError executionFailed(const QString &command, int status);

    Kind kind() const { return m_kind; }
    const QString &launchError() const { return m_launchError; }
    const QString &command() const { return m_command; }
    int status() const { return m_status; }

    QString description() const override;

private:
    explicit ShellCommandError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_launchError;
    QString m_command;
    int m_status = 0;
};
