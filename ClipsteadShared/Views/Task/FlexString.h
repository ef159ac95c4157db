#pragma once

#include <QJsonValue>
#include <QString>

// A text an AI wrote as it liked, a string or a number (a clip's duration, a thumbnail's score): read from
// any one JSON value without failing, always written back as a JSON string.
struct FlexString
{
    QString value;

    // A string as it stands; an integral number within 64 bits as its decimal digits ("38"); any other
    // number as the shortest text that reads back as the same double ("37.5", "1e+20"); null, a Boolean,
    // an object or an array as the empty text.
    static FlexString fromJson(const QJsonValue &json);
    QJsonValue toJson() const { return value; }

    friend bool operator==(const FlexString &, const FlexString &) = default;
};
