#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A JSON value from which no media-list entry can be made: `key` names the member at fault ("title",
// "url"), or is empty when the value is not an object at all.
class VideoEntryDecodingError : public ClipsteadError
{
public:
    VideoEntryDecodingError(QString key, QString message);

    const QString &key() const { return m_key; }
    QString description() const override { return m_message; }

private:
    QString m_key;
    QString m_message;
};
