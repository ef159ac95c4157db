#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class AppState;
class CancellationToken;
class JobTask;
struct TaskPaths;

// The native action "qwen_tts": speech for the task's transcript from the local voice model.
namespace VoiceSynthesisAction {

// Reads its inputs through the placeholder resolver and returns the text of its result object. Stops early
// when `cancellation` fires.
QCoro::Task<QString> run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                         const CancellationToken &cancellation);

}
