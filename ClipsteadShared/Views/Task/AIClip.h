#pragma once

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadShared/Views/Task/FlexString.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One short clip the AI clip finder found in a video, as the task property "cs_clips" holds it: a JSON
// array of these records. The times are the finder's texts, shown and passed on as stored.
struct AIClip
{
    QString title;
    QString description;
    QString startTime;
    QString endTime;
    // Seconds as the AI wrote them, a string or a number.
    FlexString duration;
    // The finder asks for "Shorts" or "Highlight"; any text is kept.
    QString type;
    // Set once the clip was turned into a project; absent (or null) before.
    std::optional<bool> isCreated;

    // Title and start time joined without a separator: how the list keys its rows and finds a clip again.
    QString id() const { return title + startTime; }

    // Every member but "isCreated" is required, and every one but "duration" must have its JSON type;
    // other members are ignored. Throws JsonReader::Error otherwise.
    static AIClip fromJson(const JsonReader &json);
    // "isCreated" only when present; "duration" always as a JSON string.
    QJsonObject toJson() const;

    // The clips of a "cs_clips" text (an absent property reads "[]"). An empty or "[]" text gives none
    // without a word; a text that cannot be read is logged at level error as an "AI Clips Decoding Error"
    // and gives none as well, so the list shows its hint in both cases.
    static QList<AIClip> clips(const QString &propertyText);

    // The "cs_clips" text after the first clip with identity `id` was turned into a project: that clip
    // marked created and the whole array written again, compactly, every duration a string and unknown
    // members dropped. Absent when the text cannot be read (logged as by clips()) or holds no such clip.
    static std::optional<QString> markedCreated(const QString &propertyText, const QString &id);

    friend bool operator==(const AIClip &, const AIClip &) = default;
};
