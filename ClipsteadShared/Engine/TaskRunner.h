#pragma once

#include "ClipsteadCore/Engine/QueuedCommand.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class AppState;
class CancellationToken;
class JobTask;
struct TaskPaths;

// Turns tasks into the work the execution queue runs. Holds no state: every call reads the tree, the
// application state and the settings snapshot as they are at that moment. Main thread only.
class TaskRunner
{
public:
    TaskRunner() = delete;

    // Set by each import of a local video on the job's first task and handed down the job with the other
    // pipeline values: every file the job's tasks make from that video is named after it, so that no run from a
    // later import writes over a file made from an earlier one.
    static constexpr QLatin1StringView importIdKey{"cs_import_id"};
    // On a clip project's job: the video the clip is cut from, and that video's FileIdentity when the clip was
    // made.
    static constexpr QLatin1StringView clipVideoKey{"cs_clip_video"};
    static constexpr QLatin1StringView clipVideoIdentityKey{"cs_clip_video_identity"};

    // The most bytes a command may have: the kernel gives no program an argument longer than 128 KiB, its
    // closing NUL included, so bash could not be handed a longer one.
    static constexpr qsizetype longestCommand = 128 * 1024 - 1;

    // The task's command template with every placeholder replaced, ready for "bash -c". Each value is
    // written for the quoting it stands in, so bash reads it back as exactly that text; the subtitle file
    // and the captions' style, which the templates put inside ffmpeg filter options, are first escaped for
    // ffmpeg too, and the numbers, colours, crop and caption style that go into a filter graph as they stand
    // are checked.
    // Values of other keys that themselves hold placeholders are expanded in turn, three levels deep at
    // most, but never into a secret setting; values of "cs_" keys (pipeline data, often from outside) are
    // written as they are. Each key is expanded once per level, and expansion stops as soon as the command
    // would pass `longestCommand`, so the work stays linear in the command. Logs the command with secret
    // settings masked.
    // Throws GeminiError::apiError when the template needs the subtitle file and there is none,
    // UnsafePlaceholderError when a placeholder stands where bash reads a name or an expression, or a value
    // needing quotes where no quoting is safe,
    // CommandTooLongError when the command would pass `longestCommand`, FilterValueError when a value for a
    // filter graph is not what it must be, and what resolveValue throws.
    static QString resolveCommand(const JobTask &task, const AppState &appState, const TaskPaths &settings);

    // The value of `key` for `task`, looked up in order in the task's property bag, the values computed for
    // "cs_" keys and "margin_v", the job's and the project's bags, and the settings; "cs_" keys never come
    // from the project or the settings, and the filter pieces, the title layout's results and the trim's
    // option text are always computed. Empty when nothing holds the key. The project and job names are
    // given in a form that is safe as a single path component. May create the shadow folder and log. The
    // headline keys measure text, and throw TextMeasurementError in a process without a QGuiApplication.
    static QString resolveValue(const QString &key, const JobTask &task, const AppState &appState,
                                const TaskPaths &settings);

    // The path of `fileName` in `folder` (a relative folder counts from the working directory). Creates the
    // folder with its parents when missing; a failure shows later, when the file is written.
    static QString shadowFilePath(const QString &fileName, const QString &folder);
    // The name the engine gives an output file, without its extension: "shadow_" and twelve hexadecimal digits of
    // a digest of `digestSource`, by which the clearing of the shadow folder knows the file as the engine's.
    static QString shadowFileStem(const QString &digestSource);

    // ---- Task enqueueing (TaskRunnerEnqueue.cpp) ----

    // Readies the task for a run and hands the shared queue one command for it: its native action, or a
    // shell command whose line is made only when the queue starts it (prepareCommand), run by bash in the
    // shadow folder with the tools' folders first on PATH. A switched-off task is marked "Completed"
    // instead. The task's input and output paths (and a transcription's transcript paths) are stored ahead
    // of time; nothing is saved. The command keeps the snapshot; `appState` must outlive it (the shared
    // state lives as long as the process). The queue ignoring a task it already holds changes none of this.
    static void run(const std::shared_ptr<JobTask> &task, AppState &appState, const TaskPaths &settings);

    // The line of a task's shell command, made when the queue starts it: the task takes over its
    // predecessor's pipeline values, then its template is expanded. An output file name computed for a task
    // that had none left is stored, and its project saved. Throws what resolveCommand throws.
    static QString prepareCommand(JobTask &task, AppState &appState, const TaskPaths &settings);

    // Before a task of a clip project's job works on the video the clip is cut from: throws ClipVideoGoneError
    // when that file is missing or has been written since the clip was made, so that the chain cuts that video
    // or none. A task with another input, and a job made before clips named their video, pass.
    static void requireClipVideo(const JobTask &task, const AppState &appState);

    // Queues the native action `action` for the task after resetting it, without the checks and paths of
    // `run`.
    static void enqueueNativeAction(const QString &action, const std::shared_ptr<JobTask> &task, AppState &appState,
                                    const TaskPaths &settings);

    // ---- Pipeline inheritance and results (TaskRunnerResults.cpp) ----

    // Hands the task the pipeline values ("cs_" keys) of the task before it in its job, replacing its own:
    // the predecessor's output file becomes the task's input file. A task that makes a file of its own
    // (role source or task) keeps its own output file; one that makes none (sink, meta) passes its input on
    // as its output. The output file's extension stays the task's own. A task that is first in its job, or
    // in no job, is left as it is. Saves nothing.
    static void inheritPipelineProperties(JobTask &task, const AppState &appState);

    // Stores the members of the JSON object that `output` ends with as properties of `task`, all in one
    // rewrite of its bag: texts as they are, numbers and flags as numbers, arrays and objects as their
    // compact text; a null, and the keys that define the task (below), store nothing. Output without such
    // an object is ordinary: a command that only prints a log has nothing to report.
    static void foldResult(const QString &output, JobTask &task);

    // Reports the end of a shell task. Success: the JSON object the command printed last becomes task
    // properties, except for the keys that define the task ("command_template", "native_action",
    // "ui_definition", "role", "is_disabled"), which output may not change. Failure: the error is stored
    // under "error", the job fails, and when the task's own template names yt-dlp the shared queue pauses
    // until it is cleared. Either way the project is saved and the shadow folder measured again.
    static QCoro::Task<> handleCommandCompletion(CommandResult result, std::shared_ptr<JobTask> task,
                                                 AppState &appState);

    // Reports the end of a native action. Success: the returned JSON object becomes task properties as
    // above, and the credit balance is refreshed before this returns. Failure: the error is stored under
    // "error" and the task and its job fail. Either way the project is saved and the shadow folder measured
    // again.
    static QCoro::Task<> handleNativeCompletion(CommandResult result, std::shared_ptr<JobTask> task,
                                                AppState &appState);

    // The text without surrounding white space and without an enclosing Markdown code fence (its first and
    // last line).
    static QString cleanAIResponse(const QString &text);

    // The last balanced JSON object or array in the text: found from the last closing bracket back to the
    // opening bracket that balances it, counting brackets even inside strings. The whole trimmed text when
    // there is none.
    static QString extractJSON(const QString &text);

    // The compact JSON text of the object, or "{}" when it has none (a non-finite number).
    static QString jsonString(const QJsonObject &dictionary);

    // ---- Native actions (ClipsteadShared/Actions/NativeActions.cpp) ----

    // Runs the native action named `action` (compared exactly) for the task: first hands the task its
    // predecessor's pipeline values, then reads the action's inputs through `resolveValue` and returns the
    // text of its result object ("{}" when it has none). Every error passes through unchanged; when the AI
    // proxy refused the user's token, the session is ended first. An unknown name fails with
    // GeminiError::apiError. `cancellation` reaches the actions that run child processes.
    static QCoro::Task<QString> executeNativeAction(QString action, std::shared_ptr<JobTask> task,
                                                    AppState &appState, TaskPaths settings,
                                                    const CancellationToken &cancellation);

    // Throws GeminiError::apiError "<label> file is empty." when the text holds nothing but white space and
    // line breaks.
    static void requireNonEmpty(const QString &text, const QString &label);

    // ---- Thumbnail search steps (ClipsteadShared/Actions/ThumbnailSearchAction.cpp) ----

    using FrameScore = VisionFrameFilter::FrameScore;

    // Seconds in a time text: "h:m:s" or "m:s" (pieces that are not numbers are left out first), else the
    // whole text as a number, else 0.
    static double parseTimestamp(const QString &text);
    // Each line without surrounding white space and line breaks.
    static QStringList trimmedLines(const QStringList &lines);
    static QStringList linesContainingPipe(const QStringList &lines);
    // The paths whose extension is exactly "jpg", in order.
    static QStringList jpegFiles(const QStringList &paths);
    // Ordered by file name as text, so "f_1000.jpg" comes before "f_101.jpg".
    static QStringList sortFrameURLs(QStringList paths);
    static QList<FrameScore> acceptableFrames(const QList<FrameScore> &scores);
    static QList<FrameScore> rejectedFrames(const QList<FrameScore> &scores);
    // Larger eye aperture plus capture quality first; frames with equal sums keep their order.
    static QList<FrameScore> sortFramesByQuality(QList<FrameScore> scores);
};
