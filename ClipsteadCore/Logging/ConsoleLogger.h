#pragma once

#include "ClipsteadCore/Foundation/Text.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

enum class LogLevel { Debug, Info, Error };

namespace LogLevels {
QString text(LogLevel level);
std::optional<LogLevel> fromText(const QString &text);
}

// The process-wide log. Callers on any thread hand it a line; the line is stamped at once and applied
// on the main thread, in call order, to the in-memory log and to standard output.
//
// No line shows a secret the application holds, whoever wrote it (a peer's error body, a child's output):
// the parts that hold secrets tell the log their current values, and every line shows them as "••••••".
class ConsoleLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString logMessages READ logMessages NOTIFY logMessagesChanged)
    Q_PROPERTY(QString latestErrorMessage READ latestErrorMessageText NOTIFY latestErrorMessageChanged)
    Q_PROPERTY(QString lastSelectionMessage READ lastSelectionMessageText NOTIFY lastSelectionMessageChanged)

public:
    using OutputSink = std::function<void(const QByteArray &line)>;

    static constexpr qsizetype maxLogLength = 5000;
    static inline const QString secretMask = QStringLiteral("••••••");
    // A shorter value is no real key, and masking it (a stray one-letter setting) would blank the log.
    static constexpr qsizetype minimumSecretLength = 8;

    // `output` receives each line with its newline; by default standard output.
    explicit ConsoleLogger(OutputSink output = {}, QObject *parent = nullptr);

    static ConsoleLogger &shared();

    void log(const QString &message, LogLevel level);
    void debug(const QString &message) { log(message, LogLevel::Debug); }
    void info(const QString &message) { log(message, LogLevel::Info); }
    void error(const QString &message) { log(message, LogLevel::Error); }

    void setSelectionMessage(const QString &message);
    void clear();

    // Applies here and now every line handed over so far, in order, from the logger's thread. The event loop
    // applies them otherwise; once it has ended (quitting), only this gets them out before the process exits.
    void flush();

    // The secrets are the process's, so every logger masks them. Safe to call from any thread.

    // The current value of the secret called `name` (a secret setting's key, a token's keychain account),
    // without surrounding white space; an empty value forgets it.
    static void setSecret(const QString &name, const QString &value);
    // `text` with every current secret, also as a form or a query carries it, shown as the mask.
    static QString masked(const QString &text);
    // How much of the end of `text` could be the start of a secret: a writer whose text comes in pieces
    // holds that much back until the next piece shows whether it is one.
    static qsizetype secretStartLength(const QString &text);

    QString logMessages() const { return m_logMessages; }
    std::optional<QString> latestErrorMessage() const { return m_latestErrorMessage; }
    std::optional<QString> lastSelectionMessage() const { return m_lastSelectionMessage; }
    LogLevel appLogLevel() const { return m_appLogLevel.load(); }
    void setAppLogLevel(LogLevel level);

signals:
    void logMessagesChanged();
    void latestErrorMessageChanged();
    void lastSelectionMessageChanged();
    void appLogLevelChanged();

private:
    void append(const QString &line, const QString &message, bool isError);
    QString latestErrorMessageText() const { return m_latestErrorMessage.value_or(QString()); }
    QString lastSelectionMessageText() const { return m_lastSelectionMessage.value_or(QString()); }

    OutputSink m_output;
    QString m_logMessages = QStringLiteral("Logger Initialized\n");
    qsizetype m_logGraphemes = Text::graphemeCount(m_logMessages);
    std::optional<QString> m_latestErrorMessage;
    std::optional<QString> m_lastSelectionMessage;
    std::atomic<LogLevel> m_appLogLevel = LogLevel::Info;
};
