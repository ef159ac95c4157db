#include "ClipsteadShared/App/AppState.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Task/UIDefinition.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

const QString pendingJobStatus = QStringLiteral("Pending");
const QString sourcePathKey = QStringLiteral("cs_uri_path");
const QString thumbnailKey = QStringLiteral("cs_thumbnail_url");

// The keys that name the job's video rather than anything made from it.
const QStringList &sourceKeys()
{
    static const QStringList keys = QStringList() << QStringLiteral("cs_uri") << sourcePathKey
                                                  << QString(TaskRunner::importIdKey) << thumbnailKey;
    return keys;
}

// The keys the task's form writes: what the user types, switches and chooses there.
QStringList formKeys(const JobTask &task)
{
    QStringList keys;
    for (const UIComponent &component : UIDefinition::uiComponents(task.uiDefinition())) {
        switch (component.kind()) {
        case UIComponent::Kind::TextField:
        case UIComponent::Kind::Toggle:
        case UIComponent::Kind::Picker:
        case UIComponent::Kind::FilePicker:
            keys << component.key;
            break;
        case UIComponent::Kind::VideoTrimmer:
            keys << QStringLiteral("cs_start") << QStringLiteral("cs_end");
            break;
        default:
            break;
        }
    }
    return keys;
}

// The keys the task's template starts it with; none for a task no built-in template is named after.
QStringList templateKeys(const JobTask &task)
{
    const std::optional<TaskTemplate> made = TaskTemplate::named(task.name());
    if (!made)
        return {};
    return QJsonDocument::fromJson(made->defaultPropertiesJSON().toUtf8()).object().keys();
}

// What the task's runs wrote into it: its error, and the pipeline's values (its "cs_" keys) except those its
// template starts it with, those its form lets the user type, and, on the first task of `job` (its job), those
// naming the job's video ("cs_uri", "cs_uri_path", the import's id and picture), which the one who gives the job a
// video sets there.
QStringList runResultKeys(const JobTask &task, const Job &job)
{
    QStringList keys = task.reservedProperties().keys();
    if (task.property<QString>(QStringLiteral("error")))
        keys << QStringLiteral("error");
    QStringList kept = formKeys(task) + templateKeys(task);
    // Further down the job they are what a run handed on.
    if (job.tasks().first()->id() == task.id())
        kept += sourceKeys();
    keys.removeIf([&kept](const QString &key) { return kept.contains(key); });
    return keys;
}

bool isFinishedOrFailed(const JobTask &task)
{
    return task.status() == JobTaskStatus::Completed || task.status() == JobTaskStatus::Error;
}

// The tasks whose commands the queue holds, waiting or running.
QSet<QUuid> tasksHeldBy(const BatchQueueManager &queue)
{
    QSet<QUuid> held;
    for (const QueuedCommand &command : queue.pendingCommands())
        held.insert(command.task()->id());
    if (const std::optional<QueuedCommand> &running = queue.currentCommand())
        held.insert(running->task()->id());
    return held;
}

bool holdsAnyOf(const Project &project, const QSet<QUuid> &taskIds)
{
    const auto &jobs = project.jobs();
    return std::any_of(jobs.cbegin(), jobs.cend(), [&taskIds](const std::shared_ptr<Job> &job) {
        const auto &tasks = job->tasks();
        return std::any_of(tasks.cbegin(), tasks.cend(),
                           [&taskIds](const std::shared_ptr<JobTask> &task) { return taskIds.contains(task->id()); });
    });
}

}

void AppState::run(const std::shared_ptr<Primitive> &item, const TaskPaths &settings)
{
    if (const auto *project = dynamic_cast<const Project *>(item.get())) {
        for (const auto &job : project->jobs())
            runJob(*job, settings);
    } else if (auto *job = dynamic_cast<Job *>(item.get())) {
        runJob(*job, settings);
    } else if (const auto task = std::dynamic_pointer_cast<JobTask>(item)) {
        runTask(task, settings);
    }
}

void AppState::runJob(Job &job, const TaskPaths &settings)
{
    ConsoleLogger &logger = m_services.logger;
    logger.info(QStringLiteral("🚀 Run Job Triggered: '%1'").arg(job.name()));
    // A copy: the engine may change the job's list while the tasks are handed over.
    const QList<std::shared_ptr<JobTask>> tasks = job.tasks();
    const auto firstUnfinished = std::find_if(tasks.begin(), tasks.end(), [](const std::shared_ptr<JobTask> &task) {
        return task->status() != JobTaskStatus::Completed;
    });
    if (firstUnfinished == tasks.end())
        return;
    JobTask &first = **firstUnfinished;
    logger.info(QStringLiteral("   ↳ First non-completed task found: '%1' (Status: %2)")
                    .arg(first.name(), first.statusValue()));
    if (first.status() == JobTaskStatus::Error)
        first.setStatus(JobTaskStatus::Ready);
    job.setStatusValue(pendingJobStatus);
    for (const auto &task : tasks) {
        if (task->status() != JobTaskStatus::Completed)
            m_services.runTask(task, *this, settings);
    }
    if (const std::shared_ptr<Project> found = project(job))
        saveChangesOf(*found);
}

void AppState::runTask(const std::shared_ptr<JobTask> &task, const TaskPaths &settings)
{
    resetTask(*task);
    if (const std::shared_ptr<Job> job = task->parentJob()) {
        const auto &tasks = job->tasks();
        const auto found = std::find_if(tasks.begin(), tasks.end(), [&task](const std::shared_ptr<JobTask> &candidate) {
            return candidate->id() == task->id();
        });
        if (found != tasks.end())
            resetPipeline(*job, (found - tasks.begin()) + 1);
    }
    // A processing task's command is queued or running already.
    if (task->status() == JobTaskStatus::Pending || task->status() == JobTaskStatus::Ready)
        m_services.runTask(task, *this, settings);
    saveTask(*task);
}

void AppState::resetTask(JobTask &task)
{
    if (isFinishedOrFailed(task)) {
        task.setStatus(JobTaskStatus::Ready);
        task.removeProperty(QStringLiteral("error"));
        task.removeProperty(QStringLiteral("cs_thumbnail_candidates"));
        task.removeProperty(QStringLiteral("cs_thumb_status"));
    }
    if (const auto job = parentJob(task); job && job->statusValue() == u"Error")
        job->setStatusValue(pendingJobStatus);
}

void AppState::stopOrResetTask(JobTask &task)
{
    switch (task.status()) {
    case JobTaskStatus::Processing:
    case JobTaskStatus::Ready: {
        // One queue runs every task: stopping it sends every waiting task of every job back to pending.
        const QSet<QUuid> stopped = tasksHeldBy(m_services.queue);
        QList<std::shared_ptr<Project>> changed = projects();
        changed.removeIf(
            [&stopped](const std::shared_ptr<Project> &project) { return !holdsAnyOf(*project, stopped); });
        m_services.queue.clearQueue();
        for (const std::shared_ptr<Project> &project : std::as_const(changed))
            saveChangesOf(*project);
        break;
    }
    case JobTaskStatus::Completed:
    case JobTaskStatus::Error:
        resetTask(task);
        saveTask(task);
        break;
    case JobTaskStatus::Pending:
        break;
    }
}

void AppState::stopRunsForQuit()
{
    // Whatever a window or a timer still asks for while the children end, nothing new starts.
    m_services.queue.stopTakingCommands();
    m_services.queue.clearQueue();
    ProcessGroupReaper &reaper = ProcessGroupReaper::shared();
    reaper.endAll();
    // Bounded: what not even the kill ends within its allowance is stuck inside the kernel, and is left to the
    // keeper once the application has gone.
    QCoro::waitFor(reaper.whenAllGone(QDeadlineTimer(ProcessGroupReaper::endingLimit)));
}

void AppState::resetPipeline(Job &job, qsizetype from)
{
    const QList<std::shared_ptr<JobTask>> tasks = job.tasks();
    const qsizetype count = tasks.size();
    const qsizetype start = std::clamp<qsizetype>(from, 0, count);
    if (start == count)
        return;
    ConsoleLogger &logger = m_services.logger;
    logger.info(QStringLiteral("🔄 Pipeline Reset: Resetting %1 downstream tasks in '%2' starting from index %3.")
                    .arg(QString::number(count - start), job.name(), QString::number(start)));
    for (qsizetype index = start; index < count; ++index) {
        JobTask &task = *tasks[index];
        if (task.status() == JobTaskStatus::Pending)
            continue;
        logger.info(QStringLiteral("   ↳ Resetting task '%1' (Index %2) from %3 to Pending")
                        .arg(task.name(), QString::number(index), task.statusValue()));
        task.setStatus(JobTaskStatus::Pending);
    }
}

bool AppState::isRunning(const Job &job) const
{
    const auto &tasks = job.tasks();
    return std::any_of(tasks.cbegin(), tasks.cend(),
                       [this](const std::shared_ptr<JobTask> &task) { return m_services.queue.holds(*task); });
}

QList<std::shared_ptr<JobTask>> AppState::tasksWithResults(const Job &job) const
{
    QList<std::shared_ptr<JobTask>> made = job.tasks();
    made.removeIf([&job](const std::shared_ptr<JobTask> &task) {
        return task->status() == JobTaskStatus::Pending && runResultKeys(*task, job).isEmpty();
    });
    return made;
}

QString AppState::replaceVideo(Job &job, const QString &path)
{
    const QList<std::shared_ptr<JobTask>> tasks = job.tasks();
    if (std::any_of(tasks.cbegin(), tasks.cend(),
                    [](const std::shared_ptr<JobTask> &task) { return task->status() != JobTaskStatus::Pending; }))
        resetPipeline(job, 0);
    for (const std::shared_ptr<JobTask> &task : tasks)
        task->removeProperties(runResultKeys(*task, job));
    if (job.statusValue() == u"Error")
        job.setStatusValue(pendingJobStatus);
    // What the import reads of the new video replaces the picture; until then, none is shown rather than the
    // earlier video's.
    job.removeProperty(thumbnailKey);
    JobTask &first = *tasks.first();
    first.removeProperty(thumbnailKey);
    first.setProperty(path, sourcePathKey);
    const QString importId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    first.setProperty(importId, QString(TaskRunner::importIdKey));
    return importId;
}

void AppState::reset(const std::shared_ptr<Primitive> &item)
{
    if (const auto *project = dynamic_cast<const Project *>(item.get())) {
        for (const auto &job : project->jobs())
            resetJob(*job);
    } else if (auto *job = dynamic_cast<Job *>(item.get())) {
        resetJob(*job);
    } else if (auto *task = dynamic_cast<JobTask *>(item.get())) {
        resetTask(*task);
        saveTask(*task);
    }
}

void AppState::resetJob(Job &job)
{
    job.setStatusValue(pendingJobStatus);
    for (const auto &task : job.tasks()) {
        if (isFinishedOrFailed(*task)) {
            task->setStatus(JobTaskStatus::Ready);
            task->removeProperty(QStringLiteral("error"));
        }
    }
    if (const std::shared_ptr<Project> found = project(job))
        saveChangesOf(*found);
}
