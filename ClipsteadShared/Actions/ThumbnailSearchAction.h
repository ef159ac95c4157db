#pragma once

#include "ClipsteadCore/Faces/VisionFrameFilter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstddef>
#include <memory>

class AppState;
class CancellationToken;
class ConsoleLogger;
class GeminiAPI;
class JobTask;
struct TaskPaths;

// The native action "gemini_find_thumbnail": picks thumbnail candidates from the task's video with
// on-device face scoring and the AI's final choice.
namespace ThumbnailSearchAction {

// What the action logs to, scores frames with and asks.
struct Services
{
    ConsoleLogger &logger;
    const VisionFrameFilter &frameFilter;
    GeminiAPI &gemini;
};

// Reads its inputs through the placeholder resolver and returns the text of its result object. Stops early
// when `cancellation` fires. The first form uses the shared log, face analyzer and AI client.
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation);
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation, Services services);

// How many batches of frames are extracted at once: each batch's ffmpeg decodes on one thread, and as many
// run as there are cores the scoring leaves, at least two.
size_t batchesAtOnce();

// The frames offered to the AI, in the order they are sent, from every frame scored in extraction order:
// the first 24 acceptable ones, or all of them topped up with the best of the rest, or the best 24 when
// none is acceptable. Logs the choice.
QList<VisionFrameFilter::FrameScore> framesForReview(const QList<VisionFrameFilter::FrameScore> &scores,
                                                     ConsoleLogger &logger);

// One of the first four lines of the AI's answer that hold a "|".
struct Pick
{
    // The line's place among those lines, from 0; it names the candidate's file.
    int index = 0;
    // As written, without a leading "1. " numbering.
    QString timestamp;
    QString score;
    // "Unknown" when the line has no third field.
    QString emotion;
};

QList<Pick> picks(const QString &answer);

}
