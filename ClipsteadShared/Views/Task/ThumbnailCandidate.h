#pragma once

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadShared/Views/Task/FlexString.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One frame the AI thumbnail search offers as the video's thumbnail, as the task property
// "cs_thumbnail_candidates" holds it: a JSON array of these records, at most four, in the AI's order.
struct ThumbnailCandidate
{
    // Absolute path of the frame's image.
    QString path;
    // Where the frame stands in the video, in seconds, as the search reported it.
    QString timestamp;
    // The AI's rating, a string or a number.
    FlexString score;
    // A short word for the expression; "Unknown" when the AI gave none.
    QString emotion;

    // Candidates are told apart by their image's path.
    const QString &id() const { return path; }

    // "score - emotion", the caption of a grid cell and the heading of the zoomed preview.
    QString caption() const { return score.value + QStringLiteral(" - ") + emotion; }

    // The score's whole text read as a number in C notation ("9", "8.5", "1e1"); a text with blanks around
    // it or anything else in it counts 0, and so does "nan", which could not be ranked.
    double scoreValue() const;

    // All four members are required, "path", "timestamp" and "emotion" as texts. Throws JsonReader::Error
    // otherwise.
    static ThumbnailCandidate fromJson(const JsonReader &json);
    // "score" always as a JSON string.
    QJsonObject toJson() const;

    // The candidates of a "cs_thumbnail_candidates" text. An empty or "[]" text gives none without a word;
    // a text that cannot be read is logged at level error as a "Thumbnail Decoding Error" and gives none
    // as well, so the picker shows its hint in both cases.
    static QList<ThumbnailCandidate> candidates(const QString &propertyText);

    // The path the picker stores as its choice when the candidates come on screen or change: absent while
    // `selectedPath` names one of the candidates (a valid choice stays) or there are none; otherwise the
    // best-scored candidate's, the earlier one on a tie.
    static std::optional<QString> autoSelectBest(const QString &selectedPath,
                                                 const QList<ThumbnailCandidate> &candidates);

    friend bool operator==(const ThumbnailCandidate &, const ThumbnailCandidate &) = default;
};
