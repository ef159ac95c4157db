#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class AppState;
class CancellationToken;
class JobTask;
struct TaskPaths;

// The native action "gemini_find_thumbnail": picks thumbnail candidates from the task's video with
// on-device face scoring and the AI's final choice.
namespace ThumbnailSearchAction {

// Reads its inputs through the placeholder resolver and returns the text of its result object. Stops early
// when `cancellation` fires.
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation);

}
