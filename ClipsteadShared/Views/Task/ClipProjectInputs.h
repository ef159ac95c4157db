#pragma once

#include "ClipsteadShared/Views/Task/AIClip.h"

#include <QString>

#include <optional>

// What a short-form project made from an AI clip is given, checked before anything is created: the clip
// comes from an AI answer, and its texts become names, folder names and trim points.
struct ClipProjectInputs
{
    // The clip's title made safe as a path part (it names the project and its job, and so the publish
    // folder and the published file).
    QString title;
    QString description;
    // Unchanged clip times, both in a form the trimmer and the trim command read alike.
    QString startTime;
    QString endTime;
    QString duration;

    // The inputs for `clip`, or absent with `refusal` set to the message for the user when a time is
    // not an unambiguous time code: the project would otherwise be cut somewhere else than the trimmer
    // shows, or not at all.
    static std::optional<ClipProjectInputs> fromClip(const AIClip &clip, QString &refusal);
};
