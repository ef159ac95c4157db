#pragma once

#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QStringList>

// A log of its own that keeps every line it applies, without its time stamp: "[INFO] message". Lines are
// applied from the event loop, so spin it (QTRY_*) before looking.
class RecordingLogger : public ConsoleLogger
{
public:
    explicit RecordingLogger(LogLevel level = LogLevel::Info);

    const QStringList &lines() const { return m_lines; }
    void clearLines() { m_lines.clear(); }

private:
    QStringList m_lines;
};
