#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

#include <cstdio>

namespace LogLevels {

QString text(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    }
    return {};
}

std::optional<LogLevel> fromText(const QString &text)
{
    for (const LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Error}) {
        if (LogLevels::text(level) == text)
            return level;
    }
    return std::nullopt;
}

}

ConsoleLogger::ConsoleLogger(OutputSink output, QObject *parent)
    : QObject(parent)
    , m_output(std::move(output))
{
    if (!m_output) {
        m_output = [](const QByteArray &line) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        };
    }
    // Lines are applied where the application's events run, whichever thread made the logger.
    if (QCoreApplication *application = QCoreApplication::instance(); application && !parent)
        moveToThread(application->thread());
}

ConsoleLogger &ConsoleLogger::shared()
{
    static ConsoleLogger *const logger = new ConsoleLogger;
    return *logger;
}

void ConsoleLogger::log(const QString &message, LogLevel level)
{
    if (level < m_appLogLevel.load())
        return;
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" [")
        + LogLevels::text(level) + QStringLiteral("] ") + message;
    const bool isError = level == LogLevel::Error;
    // Always queued, also from the main thread: a line lands after the work that logged it, and lines
    // from every thread keep the order in which they were posted.
    QMetaObject::invokeMethod(
        this, [this, line, message, isError] { append(line, message, isError); }, Qt::QueuedConnection);
}

void ConsoleLogger::append(const QString &line, const QString &message, bool isError)
{
    const QString entry = line + u'\n';
    m_logMessages += entry;
    // The log ends with a line feed, after which a new character always begins, so the entry's own count
    // adds up; the cut then reads only the dropped start of the log instead of the whole of it.
    m_logGraphemes += Text::graphemeCount(entry);
    if (m_logGraphemes > maxLogLength) {
        m_logMessages.remove(0, Text::graphemeOffset(m_logMessages, m_logGraphemes - maxLogLength));
        m_logGraphemes = maxLogLength;
    }
    if (isError && m_latestErrorMessage != message) {
        m_latestErrorMessage = message;
        emit latestErrorMessageChanged();
    }
    emit logMessagesChanged();
    m_output(entry.toUtf8());
}

void ConsoleLogger::setSelectionMessage(const QString &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (m_lastSelectionMessage == message)
                return;
            m_lastSelectionMessage = message;
            emit lastSelectionMessageChanged();
        },
        Qt::QueuedConnection);
}

void ConsoleLogger::clear()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_logMessages.isEmpty())
                return;
            m_logMessages.clear();
            m_logGraphemes = 0;
            emit logMessagesChanged();
        },
        Qt::QueuedConnection);
}

void ConsoleLogger::setAppLogLevel(LogLevel level)
{
    if (m_appLogLevel.exchange(level) != level)
        emit appLogLevelChanged();
}
