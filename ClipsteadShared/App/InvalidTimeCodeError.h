#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A trim point that is not a time code every reader takes for the same time (TimeCode::isUnambiguous).
// Trim points taken from an AI answer end up in ffmpeg's command line and in the trimmer, so they are
// checked before anything is made of them.
class InvalidTimeCodeError : public ClipsteadError
{
public:
    InvalidTimeCodeError(QString field, QString text);

    const QString &text() const { return m_text; }
    QString description() const override;

private:
    QString m_field;
    QString m_text;
};
