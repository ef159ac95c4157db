#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class AppState;
class CancellationToken;
class JobTask;
struct TaskPaths;

// The native action "calculate_autocrop": a 9:16 crop of the task's video that keeps the speaker's eyes
// in frame.
namespace AutocropAction {

// Reads its inputs through the placeholder resolver and returns the text of its result object. Stops early
// when `cancellation` fires.
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation);

}
