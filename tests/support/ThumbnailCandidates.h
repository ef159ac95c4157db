#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What the AI thumbnail search leaves behind, made at test time: its candidate frames and the candidates text
// it stores in a task.
namespace ThumbnailCandidates {

// Four 1280×720 JPEG frames of one portrait, cropped apart as frames of a video differ, written into `folder`
// as "thumb_candidate_1.jpg" to "thumb_candidate_4.jpg"; their paths, or none when one could not be written.
QStringList writeFrames(const QString &folder);

// The candidates text of `pathsAndScores` in that order, each score as given (a text or a number), with
// timestamps a few seconds apart and the emotion "Joy".
QString text(const QList<std::pair<QString, QJsonValue>> &pathsAndScores);

}
