#include "support/RecordingLogger.h"

namespace {

// "HH:mm:ss.zzz " in front of every line.
constexpr qsizetype timeStampLength = 13;

}

RecordingLogger::RecordingLogger(LogLevel level)
    : ConsoleLogger([this](const QByteArray &line) {
        m_lines.append(QString::fromUtf8(line).mid(timeStampLength).chopped(1));
    })
{
    setAppLogLevel(level);
}
