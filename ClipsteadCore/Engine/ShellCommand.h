#pragma once

#include "ClipsteadCore/Engine/ShellCommandStream.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class ConsoleLogger;

// A child process's complete environment, by variable name.
using ShellEnvironment = QMap<QString, QString>;

// One outside program to run as a child process, with everything it needs to start.
class ShellCommand
{
public:
    // `command` is run directly when it is an absolute path and looked up through "/usr/bin/env" otherwise;
    // `arguments` reach it unchanged, each as one argument. A present `environment` replaces the
    // application's instead of adding to it; an absent one, or an absent working directory, is inherited.
    ShellCommand(QString command, QStringList arguments, std::optional<ShellEnvironment> environment,
                 std::optional<QUrl> currentDirectoryURL, ConsoleLogger &logger);

    const QString &command() const { return m_command; }
    const QStringList &arguments() const { return m_arguments; }
    const std::optional<ShellEnvironment> &environment() const { return m_environment; }
    const std::optional<QUrl> &currentDirectoryURL() const { return m_currentDirectoryURL; }
    ConsoleLogger &logger() const { return *m_logger; }

    // Launches the child now and returns the stream of everything it writes.
    ShellCommandStream run() const;

private:
    QString m_command;
    QStringList m_arguments;
    std::optional<ShellEnvironment> m_environment;
    std::optional<QUrl> m_currentDirectoryURL;
    ConsoleLogger *m_logger;
};
