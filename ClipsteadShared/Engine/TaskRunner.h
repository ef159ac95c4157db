#pragma once

#include <QString>

class AppState;
class JobTask;
struct TaskPaths;

// Turns tasks into the work the execution queue runs. Holds no state: every call reads the tree, the
// application state and the settings snapshot as they are at that moment. Main thread only.
class TaskRunner
{
public:
    TaskRunner() = delete;

    // The task's command template with every placeholder replaced, ready for "bash -c". Each value is
    // written for the quoting it stands in, so bash reads it back as exactly that text; values of other
    // keys that themselves hold placeholders are expanded in turn, three levels deep at most, while values
    // of "cs_" keys (pipeline data, often from outside) are written as they are. Logs the command with
    // secret settings masked.
    // Throws GeminiError::apiError when the template needs the subtitle file and there is none, and
    // UnsafePlaceholderError when a value needing quotes would stand where no quoting is safe.
    static QString resolveCommand(const JobTask &task, const AppState &appState, const TaskPaths &settings);

    // The value of `key` for `task`, looked up in order in the task's property bag, the values computed for
    // "cs_" keys and "margin_v", the job's and the project's bags, and the settings; "cs_" keys never come
    // from the project or the settings. Empty when nothing holds the key. The project and job names are
    // given in a form that is safe as a single path component. May create the shadow folder and log.
    static QString resolveValue(const QString &key, const JobTask &task, const AppState &appState,
                                const TaskPaths &settings);

    // The path of `fileName` in `folder` (a relative folder counts from the working directory). Creates the
    // folder with its parents when missing; a failure shows later, when the file is written.
    static QString shadowFilePath(const QString &fileName, const QString &folder);
};
