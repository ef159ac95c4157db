#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class AppState;
class CancellationToken;
class ConsoleLogger;
class JobTask;
class VisionFrameFilter;
struct TaskPaths;

// The native action "calculate_autocrop": a 9:16 crop of the task's video that keeps the speaker's eyes
// in frame.
namespace AutocropAction {

// What the action logs to and places the crop with.
struct Services
{
    ConsoleLogger &logger;
    const VisionFrameFilter &frameFilter;
};

// Reads its inputs through the placeholder resolver, writes the probed size and duration on the task as
// soon as it knows them, and returns the text of its result object. Stops early when `cancellation` fires.
// The first form uses the shared log and face analyzer.
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation);
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation, Services services);

// What ffprobe's "width x height x duration" line says of the source.
struct SourceFacts
{
    qint64 width = 0;
    qint64 height = 0;
    // Absent when the line has no readable third piece.
    std::optional<double> duration;
};

// Absent unless the line's first two pieces are whole numbers.
std::optional<SourceFacts> parseProbe(const QString &output);

}
