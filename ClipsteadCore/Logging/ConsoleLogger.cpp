#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <algorithm>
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

namespace {

struct Secrets
{
    QMutex mutex;
    QHash<QString, QString> values;
    // What a line may not show: every value and its percent-encoded form (as a form body or a query carries
    // it, which a peer may echo), longest first so a secret that holds another is masked whole.
    QStringList patterns;

    void updatePatterns()
    {
        patterns.clear();
        for (const QString &value : std::as_const(values)) {
            patterns << value;
            if (const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value)); encoded != value)
                patterns << encoded;
        }
        std::sort(patterns.begin(), patterns.end(),
                  [](const QString &left, const QString &right) { return left.size() > right.size(); });
    }
};

Secrets &secrets()
{
    static Secrets *const process = new Secrets;
    return *process;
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
    const QString shown = masked(message);
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" [")
        + LogLevels::text(level) + QStringLiteral("] ") + shown;
    const bool isError = level == LogLevel::Error;
    // Always queued, also from the main thread: a line lands after the work that logged it, and lines
    // from every thread keep the order in which they were posted.
    QMetaObject::invokeMethod(
        this, [this, line, shown, isError] { append(line, shown, isError); }, Qt::QueuedConnection);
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

void ConsoleLogger::flush()
{
    // Lines from every thread wait as posted calls to this object, in the order they were handed over.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ConsoleLogger::setSecret(const QString &name, const QString &value)
{
    // Readers trim what they send (a key pasted with a line break), and the trimmed value is what peers echo.
    const QString secret = Text::trimmed(value);
    const QMutexLocker locker(&secrets().mutex);
    if (secret.size() < minimumSecretLength)
        secrets().values.remove(name);
    else
        secrets().values.insert(name, secret);
    secrets().updatePatterns();
}

QString ConsoleLogger::masked(const QString &text)
{
    QStringList patterns;
    {
        const QMutexLocker locker(&secrets().mutex);
        patterns = secrets().patterns;
    }
    QString result = text;
    for (const QString &pattern : std::as_const(patterns))
        result.replace(pattern, secretMask);
    return result;
}

qsizetype ConsoleLogger::secretStartLength(const QString &text)
{
    const QMutexLocker locker(&secrets().mutex);
    qsizetype longest = 0;
    for (const QString &secret : std::as_const(secrets().values)) {
        // A whole secret at the end has been masked already; only a cut-off start is left to wait for.
        for (qsizetype length = std::min(secret.size() - 1, text.size()); length > longest; --length) {
            if (QStringView(text).right(length) == QStringView(secret).left(length)) {
                longest = length;
                break;
            }
        }
    }
    return longest;
}

void ConsoleLogger::setAppLogLevel(LogLevel level)
{
    if (m_appLogLevel.exchange(level) != level)
        emit appLogLevelChanged();
}
