#pragma once

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Foundation/Text.h"

#include <QList>
#include <QString>

// The reading that the views of an AI result stored as a JSON array in a task property share (the clip
// list, the thumbnail candidates): they decode the text each time they draw, and show their hint for an
// absent, empty or "[]" text as well as for one they cannot read.
namespace AIResultList {

// True for a text that shows the hint without being decoded: empty or "[]" once trimmed.
bool isEmptyResult(const QString &trimmedText);

// Logs at level error "❌ <title> (JSON: '<the text's first 100 characters>...'): <what was wrong>".
void logDecodingFailure(const QString &errorTitle, const QString &trimmedText, const JsonReader::Error &error);

// Every element of the array in `text` read by Record::fromJson, in stored order. Any fault (not JSON, not
// an array, one element that cannot be read) is logged under `errorTitle` and gives no records.
template<typename Record>
QList<Record> decode(const QString &text, const QString &errorTitle)
{
    const QString trimmed = Text::trimmed(text);
    if (isEmptyResult(trimmed))
        return {};
    try {
        QList<Record> records;
        for (const JsonReader &element : JsonReader::parse(trimmed.toUtf8()).elements())
            records.append(Record::fromJson(element));
        return records;
    } catch (const JsonReader::Error &error) {
        logDecodingFailure(errorTitle, trimmed, error);
        return {};
    }
}

}
