#include "ClipsteadShared/Engine/TaskRunner.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Templates/BuiltinTemplates.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/FileIdentity.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Engine/ClipVideoGoneError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>

namespace {

const QString inputFileKey = QStringLiteral("cs_input_file");
const QString shadowFileKey = QStringLiteral("cs_shadow_file");
const QString errorKey = QStringLiteral("error");

ConsoleLogger &logger()
{
    return ConsoleLogger::shared();
}

// The task's place in its job for the log; -1 outside any job's list.
qsizetype positionInJob(const JobTask &task)
{
    const std::shared_ptr<Job> job = task.parentJob();
    if (!job)
        return -1;
    const QList<std::shared_ptr<JobTask>> &tasks = job->tasks();
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i]->id() == task.id())
            return i;
    }
    return -1;
}

// The application's environment with the tools' folders in front of its search path and the speech models
// kept from reaching the network. Made again only when the application's environment or the settings have
// changed, so the commands of a long job share one copy instead of each making, and at its end freeing, a
// map of its own.
ShellEnvironment baseEnvironment(const TaskPaths &settings)
{
    static QProcessEnvironment madeFromSystem;
    static QHash<QString, QString> madeFromSettings;
    static ShellEnvironment made;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    if (!made.isEmpty() && system == madeFromSystem && settings.values == madeFromSettings)
        return made;

    const QProcessEnvironment withTools = settings.withToolFolders(system);
    ShellEnvironment environment;
    for (const QString &name : withTools.keys())
        environment.insert(name, withTools.value(name));
    environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));

    madeFromSystem = system;
    madeFromSettings = settings.values;
    made = environment;
    return environment;
}

// The base environment with the credentials a built-in template reads from its environment (only for a
// template that names them, so no other child ever sees them).
ShellEnvironment shellEnvironment(const JobTask &task, const TaskPaths &settings)
{
    ShellEnvironment environment = baseEnvironment(settings);
    const QString commandTemplate = task.commandTemplate();
    for (const BuiltinTemplates::SettingsVariable &variable : BuiltinTemplates::commandVariables) {
        if (commandTemplate.contains(variable.name))
            environment.insert(variable.name, settings.value(variable.settingsKey));
    }
    // The credentials go to these addresses, so an address that would carry them in clear text, or to a host
    // named with a user, stays out of the child: the command then reaches the service's own address.
    for (const QLatin1StringView variable : BuiltinTemplates::commandAddressVariables) {
        const QString name(variable);
        if (!commandTemplate.contains(name) || !environment.contains(name)
            || !ServiceAddress::parse(environment.value(name)).isEmpty())
            continue;
        logger().error(QStringLiteral("🛑 The address in %1 is not used: a service address must be https, or http "
                                      "on this computer.")
                           .arg(name));
        environment.remove(name);
    }
    return environment;
}

// Resolves `key` for the task and stores the value, empty or not.
void storeResolved(JobTask &task, const QString &key, const AppState &appState, const TaskPaths &settings)
{
    task.setProperty(TaskRunner::resolveValue(key, task, appState, settings), key);
}

// Resolves `key` for the task and stores the value only when there is one.
void storeResolvedIfAny(JobTask &task, const QString &key, const AppState &appState, const TaskPaths &settings)
{
    const QString value = TaskRunner::resolveValue(key, task, appState, settings);
    if (!value.isEmpty())
        task.setProperty(value, key);
}

// Whether a clip project's job names the file at `path` as the video its clip is cut from.
bool isClipVideo(const QString &path, const AppState &appState)
{
    const QString file = QDir::cleanPath(path);
    for (const AnyHierarchyItem &item : appState.rootItems()) {
        const std::shared_ptr<Project> project = item.as<Project>();
        if (!project)
            continue;
        for (const std::shared_ptr<Job> &job : project->jobs()) {
            const QString video = job->property<QString>(TaskRunner::clipVideoKey).value_or(QString());
            if (!video.isEmpty() && QDir::cleanPath(video) == file)
                return true;
        }
    }
    return false;
}

// A file a clip is cut from stays as the clip found it, so that the clip can still be cut: a task about to write
// its output over one (an import run again) writes a new file instead, under a fresh name beside it, and hands
// that one on. A task whose output is its input writes nothing there.
void keepClipVideos(JobTask &task, AppState &appState, const TaskPaths &settings)
{
    const QString output = TaskRunner::resolveValue(shadowFileKey, task, appState, settings);
    if (output.isEmpty() || output == TaskRunner::resolveValue(inputFileKey, task, appState, settings)
        || !isClipVideo(output, appState))
        return;
    const QFileInfo clipVideo(output);
    QString freshName = TaskRunner::shadowFileStem(QUuid::createUuid().toString());
    if (!clipVideo.suffix().isEmpty())
        freshName += u'.' + clipVideo.suffix();
    const QString fresh = Paths::appendingPathComponent(clipVideo.path(), freshName);
    logger().info(QStringLiteral("🎞️ '%1' writes a new file, as a clip is cut from its earlier one: %2")
                      .arg(task.name(), fresh));
    task.setProperty(fresh, shadowFileKey);
    if (const std::shared_ptr<Project> project = appState.project(task))
        appState.saveProject(*project);
}

QueuedCommand shellCommand(const std::shared_ptr<JobTask> &task, AppState &appState, const TaskPaths &settings)
{
    QueuedCommand command = QueuedCommand::resolved(
        task, logger(), shellEnvironment(*task, settings), settings.shadowFolderPath(),
        [task, &appState, settings] { return TaskRunner::prepareCommand(*task, appState, settings); },
        [task, &appState](CommandResult result) {
            return TaskRunner::handleCommandCompletion(std::move(result), task, appState);
        });
    command.setDisplayForm([settings](const QString &commandLine) { return settings.maskingSecrets(commandLine); });
    return command;
}

}

void TaskRunner::run(const std::shared_ptr<JobTask> &task, AppState &appState, const TaskPaths &settings)
{
    appState.resetTask(*task);
    task->removeProperty(errorKey);
    const QString position = QString::number(positionInJob(*task));

    if (task->isDisabled()) {
        logger().info(QStringLiteral("⏭️ Task explicitly disabled. Skipping: '%1' (Index: %2)")
                          .arg(task->name(), position));
        task->setStatus(JobTaskStatus::Completed);
        return;
    }
    logger().info(QStringLiteral("⚡ Enqueuing Task: '%1' (Index: %2)").arg(task->name(), position));

    if (const std::shared_ptr<Job> job = task->parentJob(); job && job->statusValue() == u"Error")
        job->setStatusValue(QStringLiteral("Ready"));

    // Stored ahead so the task shows its files while it waits; the resolver works them out again when the
    // command starts.
    storeResolved(*task, inputFileKey, appState, settings);
    storeResolved(*task, shadowFileKey, appState, settings);
    if (task->name() == u"Transcribe") {
        storeResolvedIfAny(*task, QStringLiteral("cs_transcript_srt"), appState, settings);
        storeResolvedIfAny(*task, QStringLiteral("cs_transcript_txt"), appState, settings);
    }

    if (const std::optional<QString> action = task->nativeAction(); action && !action->isEmpty()) {
        enqueueNativeAction(*action, task, appState, settings);
        return;
    }
    BatchQueueManager::shared().enqueue(shellCommand(task, appState, settings));
}

QString TaskRunner::prepareCommand(JobTask &task, AppState &appState, const TaskPaths &settings)
{
    inheritPipelineProperties(task, appState);
    requireClipVideo(task, appState);
    keepClipVideos(task, appState, settings);
    const QString command = resolveCommand(task, appState, settings);
    const QString shadowFile = resolveValue(shadowFileKey, task, appState, settings);
    if (task.property<QString>(shadowFileKey).value_or(QString()).isEmpty() && !shadowFile.isEmpty()) {
        task.setProperty(shadowFile, shadowFileKey);
        if (const std::shared_ptr<Project> project = appState.project(task))
            appState.saveProject(*project);
    }
    return command;
}

void TaskRunner::requireClipVideo(const JobTask &task, const AppState &appState)
{
    std::shared_ptr<Job> job = task.parentJob();
    if (!job)
        job = appState.parentJob(task);
    const QString video = job ? job->property<QString>(clipVideoKey).value_or(QString()) : QString();
    if (video.isEmpty() || task.property<QString>(inputFileKey) != video)
        return;
    const std::optional<QString> identity = FileIdentity::of(video);
    if (!identity)
        throw ClipVideoGoneError(video, ClipVideoGoneError::Reason::missing);
    const std::optional<QString> madeFrom = job->property<QString>(clipVideoIdentityKey);
    if (madeFrom && *madeFrom != *identity)
        throw ClipVideoGoneError(video, ClipVideoGoneError::Reason::changed);
}

void TaskRunner::enqueueNativeAction(const QString &action, const std::shared_ptr<JobTask> &task, AppState &appState,
                                     const TaskPaths &settings)
{
    logger().info(QStringLiteral("Enqueuing native action: %1 for task: %2").arg(action, task->name()));
    appState.resetTask(*task);
    task->removeProperty(errorKey);
    BatchQueueManager::shared().enqueue(QueuedCommand::native(
        task, logger(),
        [action, task, &appState, settings](const CancellationToken &cancellation) {
            return executeNativeAction(action, task, appState, settings, cancellation);
        },
        [task, &appState](CommandResult result) {
            return handleNativeCompletion(std::move(result), task, appState);
        }));
}
