#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A trim point that is not a time code "HH:MM:SS.mmm" (minutes and seconds below 60). Trim points taken
// from an AI answer end up in ffmpeg's command line, so they are checked before anything is made of them.
class InvalidTimeCodeError : public ClipsteadError
{
public:
    InvalidTimeCodeError(QString field, QString text);

    // True for "HH:MM:SS.mmm": two or more digits of hours, then two of minutes and of seconds below 60,
    // then three of milliseconds.
    static bool isTimeCode(const QString &text);

    const QString &text() const { return m_text; }
    QString description() const override;

private:
    QString m_field;
    QString m_text;
};
