#include "ClipsteadShared/App/AppState.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/FileIdentity.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/App/InvalidTimeCodeError.h"
#include "ClipsteadShared/Engine/TemplateProvider.h"
#include "ClipsteadShared/Views/Task/TimeCode.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// The chain a short-form project made from an AI clip runs, after the clip's trim points are known.
const QStringList clipChainTemplateNames = QStringList()
    << QStringLiteral("Identify Trim Points") << QStringLiteral("Top and Tail") << QStringLiteral("Transcribe")
    << QStringLiteral("Auto-Center Speaker") << QStringLiteral("Generate Short Form Output")
    << QStringLiteral("Publish to Folder");

const QString videoIdKey = QStringLiteral("cs_video_id");
const QString thumbnailUrlKey = QStringLiteral("cs_thumbnail_url");
const QString sourceUriKey = QStringLiteral("cs_uri");

// Names never hold a colon: a space takes its place in every name the user or the AI gives.
QString withoutColons(QString name)
{
    return name.replace(u':', u' ');
}

// A project's name as its folder in the publish folder is named: two projects whose names give the same folder
// would publish over each other's files.
QString publishedName(const QString &name)
{
    return Paths::pathSafeName(withoutColons(name));
}

// The number `name` ends "prefix" with, when it is that prefix and decimal digits alone; never so large that the
// number after it cannot be counted.
std::optional<qint64> numberAfter(const QString &prefix, const QString &name)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QStringView digits = QStringView(name).sliced(prefix.size());
    constexpr qsizetype mostDigits = 15;
    if (digits.isEmpty() || digits.size() > mostDigits
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return digits.toLongLong();
}

template<class Item>
qsizetype indexOfId(const QList<std::shared_ptr<Item>> &items, const QUuid &id)
{
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&id](const std::shared_ptr<Item> &item) { return item->id() == id; });
    return found == items.end() ? -1 : found - items.begin();
}

bool holdsTask(const Job &job, const QUuid &taskId)
{
    return indexOfId(job.tasks(), taskId) >= 0;
}

// Depth first, the item before its children; the first item with the id.
std::optional<AnyHierarchyItem> findItem(const QList<AnyHierarchyItem> &items, const QUuid &id)
{
    for (const AnyHierarchyItem &item : items) {
        if (item.id == id)
            return item;
        if (const std::optional<QList<AnyHierarchyItem>> children = item.children()) {
            if (std::optional<AnyHierarchyItem> found = findItem(*children, id))
                return found;
        }
    }
    return std::nullopt;
}

std::chrono::milliseconds remainingOf(const QDeadlineTimer &deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

// The tasks of the item: every task of a project's jobs, a job's tasks, or the task itself.
QList<std::shared_ptr<JobTask>> tasksOf(const AnyHierarchyItem &item)
{
    if (const std::shared_ptr<JobTask> task = item.as<JobTask>())
        return {task};
    QList<std::shared_ptr<Job>> jobs;
    if (const std::shared_ptr<Job> job = item.as<Job>())
        jobs.append(job);
    else if (const std::shared_ptr<Project> project = item.as<Project>())
        jobs = project->jobs();
    QList<std::shared_ptr<JobTask>> tasks;
    for (const std::shared_ptr<Job> &job : std::as_const(jobs))
        tasks += job->tasks();
    return tasks;
}

// A new task of the template, made to know `job` as its job (the caller puts it there).
std::shared_ptr<JobTask> taskOfJob(const TaskTemplate &taskTemplate, const std::shared_ptr<Job> &job)
{
    std::shared_ptr<JobTask> task = taskTemplate.makeTask();
    task->setParentJob(job);
    return task;
}

}

// ---- Lookups ----

std::optional<AnyHierarchyItem> AppState::selectedItem() const
{
    if (!m_selectedPrimitiveID)
        return std::nullopt;
    return findItem(m_rootItems, *m_selectedPrimitiveID);
}

std::shared_ptr<Job> AppState::parentJob(const JobTask &task) const
{
    for (const auto &project : projects()) {
        for (const auto &job : project->jobs()) {
            if (holdsTask(*job, task.id()))
                return job;
        }
    }
    return nullptr;
}

std::shared_ptr<Project> AppState::project(const Job &job) const
{
    for (const auto &project : projects()) {
        if (indexOfId(project->jobs(), job.id()) >= 0)
            return project;
    }
    return nullptr;
}

std::shared_ptr<Project> AppState::project(const JobTask &task) const
{
    for (const auto &project : projects()) {
        const auto &jobs = project->jobs();
        if (std::any_of(jobs.begin(), jobs.end(),
                        [&task](const std::shared_ptr<Job> &job) { return holdsTask(*job, task.id()); }))
            return project;
    }
    return nullptr;
}

std::shared_ptr<Project> AppState::rootProject(const std::shared_ptr<Primitive> &item) const
{
    if (auto project = std::dynamic_pointer_cast<Project>(item))
        return project;
    if (const auto *job = dynamic_cast<const Job *>(item.get()))
        return project(*job);
    if (const auto *task = dynamic_cast<const JobTask *>(item.get()))
        return project(*task);
    return nullptr;
}

QList<AnyHierarchyItem> AppState::hierarchyPath(const AnyHierarchyItem &item) const
{
    QList<AnyHierarchyItem> path{item};
    std::shared_ptr<Job> job = item.as<Job>();
    if (const auto task = item.as<JobTask>()) {
        job = parentJob(*task);
        if (!job)
            return path;
        path.prepend(AnyHierarchyItem(job));
    }
    if (job) {
        if (const auto found = project(*job))
            path.prepend(AnyHierarchyItem(found));
    }
    return path;
}

// ---- Saving ----

void AppState::saveProject(const Project &project)
{
    if (const std::optional<qint64> position = rootPosition(project.id()))
        saveLoggingFailure(project, [&] { persist(project, *position); });
}

void AppState::saveTask(const JobTask &task)
{
    if (const std::shared_ptr<Project> project = this->project(task))
        saveChangesOf(*project);
}

void AppState::saveChangesOf(const Project &project)
{
    if (const std::optional<qint64> position = rootPosition(project.id()))
        saveChangesOf(project, *position);
}

void AppState::saveChangesOf(const Project &project, qint64 position)
{
    saveLoggingFailure(project, [&] {
        if (!m_services.persistence.saveChanges(project, position))
            persist(project, position);
    });
}

void AppState::saveUnsavedChanges()
{
    const QDeadlineTimer deadline(quitSaveLimit);
    waitForImports(deadline);
    const auto logUnfinished = [this](PendingImport::Stage stage, const QString &what) {
        QStringList unfinished;
        for (const std::shared_ptr<Project> &project : projects()) {
            if (m_pendingImports.contains(std::pair(project->id(), stage)))
                unfinished << QStringLiteral("“%1”").arg(project->name());
        }
        if (!unfinished.isEmpty())
            m_services.logger.error(what + unfinished.join(QStringLiteral("; ")));
    };
    logUnfinished(PendingImport::Stage::checkingVideo,
                  QStringLiteral("❌ Video not imported at quit, as it did not answer in time: "));
    logUnfinished(PendingImport::Stage::recordingPictureAndDescription,
                  QStringLiteral("❌ Picture or description not recorded at quit, as the video did not answer in "
                                 "time: "));
    // No window is left to keep responsive: another program's lock is waited out as long as a close may take,
    // and no longer, however many projects are still to be written.
    m_services.persistence.database().waitForLocksUntil(deadline);
    // A store closed as damaged takes nothing more: what it holds of a project nothing changed in since is all
    // there is to keep, and only the projects whose changes it lacks are lost with it.
    const bool canWrite = !isStoreDamaged();
    for (const std::shared_ptr<Project> &project : projects()) {
        const qint64 position = *rootPosition(project->id());
        // A failed save may have been one that puts back what was removed behind the application's back,
        // which only the whole project's save does.
        if (m_failedSaves.contains(project->id()))
            saveLoggingFailure(*project, [&] { persist(*project, position); });
        else if (canWrite || m_services.persistence.hasChangesSinceSave(*project))
            saveChangesOf(*project, position);
    }
    m_saveRetry.stop();

    QStringList unsaved;
    for (const std::shared_ptr<Project> &project : projects()) {
        if (const auto failure = m_failedSaves.constFind(project->id()); failure != m_failedSaves.cend())
            unsaved << QStringLiteral("“%1” (%2)").arg(project->name(), failure->description);
    }
    if (!unsaved.isEmpty())
        m_services.logger.error(QStringLiteral("❌ Changes not saved at quit: ") + unsaved.join(QStringLiteral("; ")));
}

bool AppState::hasFailedSaves() const
{
    const QList<std::shared_ptr<Project>> all = projects();
    return std::any_of(all.cbegin(), all.cend(), [this](const std::shared_ptr<Project> &project) {
        return m_failedSaves.contains(project->id());
    });
}

QList<AppState::UnsavedProject> AppState::unsavedProjects() const
{
    QList<UnsavedProject> unsaved;
    for (const std::shared_ptr<Project> &project : projects()) {
        if (const auto failure = m_failedSaves.constFind(project->id()); failure != m_failedSaves.cend())
            unsaved.append({project->name(), failure->reason});
    }
    return unsaved;
}

bool AppState::isStoreDamaged() const
{
    const DatabaseManager &database = m_services.persistence.database();
    return !database.dbQueue() && database.openFailure() && database.openFailure()->isDamage();
}

void AppState::waitForImports(QDeadlineTimer deadline)
{
    if (m_pendingImports.isEmpty())
        return;
    QEventLoop loop;
    // Direct, so the loop is told in the very call that ends the last import: a wake-up queued for later
    // could come once the loop is gone, or twice.
    connect(this, &AppState::importEnded, &loop, [this, &loop] {
        if (m_pendingImports.isEmpty())
            loop.quit();
    });
    // Precise: a coarse timer may end the wait a twentieth of it early.
    QTimer::singleShot(remainingOf(deadline), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

AppState::PendingImport::PendingImport(AppState &state, const QUuid &projectId, Stage stage)
    : m_state(state)
    , m_projectId(projectId)
    , m_stage(stage)
{
    m_state.m_pendingImports.append(std::pair(m_projectId, m_stage));
}

AppState::PendingImport::~PendingImport()
{
    m_state.m_pendingImports.removeOne(std::pair(m_projectId, m_stage));
    emit m_state.importEnded();
}

void AppState::setSaveRetryInterval(std::chrono::milliseconds interval)
{
    m_saveRetry.setInterval(interval);
}

void AppState::retryFailedSaves()
{
    for (const QUuid &id : m_failedSaves.keys()) {
        const std::optional<qint64> position = rootPosition(id);
        const std::shared_ptr<Project> project = position ? m_rootItems.at(*position).as<Project>() : nullptr;
        if (!project) {
            // Deleted since: nothing of it is left to save.
            m_failedSaves.remove(id);
            continue;
        }
        // The window's thread waits out another program's lock once a turn at most: once the store is found
        // held, the other saves wait for the next turn.
        if (saveLoggingFailure(*project, [&] { persist(*project, *position); }, true) == SaveResult::databaseBusy)
            return;
    }
}

std::optional<qint64> AppState::rootPosition(const QUuid &projectId) const
{
    const auto position = std::find_if(m_rootItems.cbegin(), m_rootItems.cend(), [&projectId](const AnyHierarchyItem &item) {
        return item.id == projectId;
    });
    if (position == m_rootItems.cend())
        return std::nullopt;
    return position - m_rootItems.cbegin();
}

AppState::SaveResult AppState::saveLoggingFailure(const Project &project, const std::function<void()> &save,
                                                  bool isRetry)
{
    try {
        save();
        // A failure said before is no longer true: the last word on the project must not be it.
        if (m_failedSaves.remove(project.id())) {
            m_services.logger.info(QStringLiteral("✅ Saved project “%1” after earlier failures.").arg(project.name()));
            emit unsavedProjectsChanged();
        }
        return SaveResult::saved;
    } catch (const ClipsteadError &error) {
        const QString description = error.description();
        // Retries follow each other every few seconds while the disk stays full: only a new failure is news.
        if (!isRetry || m_failedSaves.value(project.id()).description != description)
            m_services.logger.error(QStringLiteral("❌ Failed to save project: ") + description);
        DatabaseManager &database = m_services.persistence.database();
        const auto *databaseError = dynamic_cast<const DatabaseError *>(&error);
        const QString reason = m_services.persistence.explain(error);
        m_failedSaves.insert(project.id(), {description, reason});
        if (databaseError && databaseError->isDamage()) {
            if (database.dbQueue()) {
                m_services.logger.error(QStringLiteral("❌ The store is damaged; nothing more is saved into it: ")
                                        + reason);
                database.close(*databaseError);
            }
            // Every project waiting for a retry waits for this store too.
            for (SaveFailure &failure : m_failedSaves)
                failure.reason = reason;
            m_saveRetry.stop();
        } else if (!m_saveRetry.isActive() && !isStoreDamaged()) {
            m_saveRetry.start();
        }
        emit unsavedProjectsChanged();
        return databaseError && databaseError->isBusy() ? SaveResult::databaseBusy : SaveResult::failed;
    }
}

void AppState::saveRootProject(const std::shared_ptr<Primitive> &item)
{
    if (const auto project = rootProject(item))
        saveProject(*project);
}

void AppState::persist(const Project &project, qint64 sortOrder)
{
    m_services.persistence.saveProject(project, sortOrder);
}

// ---- Renaming and deleting ----

void AppState::rename(const AnyHierarchyItem &item, const QString &newName)
{
    if (!item.base)
        return;
    item.base->setName(withoutColons(newName));
    saveRootProject(item.base);
}

void AppState::remove(const AnyHierarchyItem &item, bool force)
{
    if (!item.base)
        return;
    if (const std::optional<QList<AnyHierarchyItem>> children = item.children(); !force && children && !children->isEmpty())
        throw DomainError(QStringLiteral("AppState"), 1,
                          QStringLiteral("This item contains children (Jobs or Tasks). Please delete the children "
                                         "first before removing this node."));
    m_services.persistence.remove(*item.base);

    // None of its commands may start any more.
    const QList<std::shared_ptr<JobTask>> tasks = tasksOf(item);
    for (const std::shared_ptr<JobTask> &task : tasks)
        m_services.queue.removePendingCommands(*task);

    if (const auto project = item.as<Project>())
        removeProject(*project);
    else if (const auto job = item.as<Job>())
        removeJob(*job);
    else if (const auto task = item.as<JobTask>())
        removeTask(*task);

    // Stopped only once the item has left the tree: a command that ends at once lets the next one start here
    // and now, which must find the item gone, neither taking over a deleted task's output nor saving the
    // deleted rows back with its project. A stopped command reports nothing.
    if (const std::optional<QueuedCommand> &running = m_services.queue.currentCommand()) {
        const std::shared_ptr<JobTask> runningTask = running->task();
        const auto isRunning = [&runningTask](const std::shared_ptr<JobTask> &task) {
            return task->id() == runningTask->id();
        };
        if (std::any_of(tasks.cbegin(), tasks.cend(), isRunning))
            m_services.queue.cancel(*runningTask);
    }

    if (m_selectedPrimitiveID == item.id)
        setSelectedPrimitiveID(std::nullopt);
}

void AppState::removeProject(const Project &project)
{
    // Its rows are gone with it; the projects after it keep their stored places until they are saved.
    m_rootItems.removeIf([&project](const AnyHierarchyItem &item) { return item.id == project.id(); });
    emit rootItemsChanged();
    if (m_failedSaves.remove(project.id()))
        emit unsavedProjectsChanged();
}

void AppState::removeJob(const Job &job)
{
    for (const auto &project : projects()) {
        QList<std::shared_ptr<Job>> jobs = project->jobs();
        const qsizetype index = indexOfId(jobs, job.id());
        if (index < 0)
            continue;
        if (const std::optional<QString> videoId = jobs[index]->property<QString>(videoIdKey)) {
            QList<VideoEntry> entries = project->playlistEntries();
            entries.removeIf([&videoId](const VideoEntry &entry) { return entry.id() == *videoId; });
            project->setPlaylistEntries(entries);
        }
        jobs.removeAt(index);
        project->setJobs(jobs);
        saveProject(*project);
    }
}

void AppState::removeTask(const JobTask &task)
{
    for (const auto &project : projects()) {
        for (const auto &job : project->jobs()) {
            QList<std::shared_ptr<JobTask>> tasks = job->tasks();
            const qsizetype index = indexOfId(tasks, task.id());
            if (index < 0)
                continue;
            m_services.logger.info(QStringLiteral("🗑️ Task Deleted: Removing '%1' at index %2 from '%3'.")
                                       .arg(tasks[index]->name(), QString::number(index), job->name()));
            tasks.removeAt(index);
            job->setTasks(tasks);
            resetPipeline(*job, index);
            saveProject(*project);
        }
    }
}

// ---- Project names ----

std::optional<QString> AppState::projectNameRefusal(const QString &name, const QUuid &projectId) const
{
    if (withoutColons(name).trimmed().isEmpty())
        return QStringLiteral("A project needs a name.");
    if (const std::shared_ptr<Project> other = projectPublishedAs(name, projectId))
        return QStringLiteral("Another project is named “%1”.").arg(other->name());
    return std::nullopt;
}

std::shared_ptr<Project> AppState::projectPublishedAs(const QString &name, const std::optional<QUuid> &except) const
{
    const QString published = publishedName(name);
    for (const std::shared_ptr<Project> &project : projects()) {
        if (project->id() != except && publishedName(project->name()) == published)
            return project;
    }
    return nullptr;
}

QString AppState::unusedProjectName(const QString &wanted) const
{
    QString name = wanted;
    // Joined, not formatted: a name may hold "%1" itself.
    for (int suffix = 2; projectPublishedAs(name); ++suffix)
        name = wanted + u' ' + QString::number(suffix);
    return name;
}

QString AppState::numberedProjectName(const QString &prefix) const
{
    // The count of projects with the new one, unless a project has that number or a higher one.
    qint64 number = m_rootItems.size() + 1;
    for (const std::shared_ptr<Project> &project : projects()) {
        if (const std::optional<qint64> taken = numberAfter(prefix, publishedName(project->name())))
            number = std::max(number, *taken + 1);
    }
    return unusedProjectName(prefix + QString::number(number));
}

// ---- Adding ----

void AppState::addProject()
{
    if (AppFlavors::current() == AppFlavor::basic) {
        addBasicProject();
        return;
    }
    const auto project =
        std::make_shared<Project>(numberedProjectName(QStringLiteral("New Project ")), QUuid::createUuid());
    appendRootItem(AnyHierarchyItem(project));
    saveProject(*project);
    setSelectedPrimitiveID(project->id());
}

void AppState::addBasicProject()
{
    const auto project =
        std::make_shared<Project>(numberedProjectName(QStringLiteral("Clipstead Project #")), QUuid::createUuid());
    project->appendJob(std::make_shared<Job>(QStringLiteral("Main Video Job"), QUuid::createUuid()));
    appendRootItem(AnyHierarchyItem(project));
    saveProject(*project);
    setSelectedPrimitiveID(project->id());
}

void AppState::addJob(const std::shared_ptr<Project> &project)
{
    const auto job =
        std::make_shared<Job>(QStringLiteral("New Job %1").arg(project->jobs().size() + 1), QUuid::createUuid());
    project->appendJob(job);
    saveProject(*project);
    setSelectedPrimitiveID(job->id());
}

void AppState::addTask(const std::shared_ptr<Job> &job)
{
    const auto task =
        std::make_shared<JobTask>(QStringLiteral("New Task %1").arg(job->tasks().size() + 1), QUuid::createUuid());
    // Like every other task added to a job, it knows its job.
    task->setParentJob(job);
    job->appendTask(task);
    if (const auto found = project(*job))
        saveProject(*found);
    setSelectedPrimitiveID(task->id());
}

void AppState::addMissingTemplateTasks(const std::shared_ptr<Job> &job)
{
    QSet<QString> present;
    for (const auto &task : job->tasks())
        present.insert(task->name());
    bool added = false;
    for (const TaskTemplate &starter : TemplateProvider::basicTemplates()) {
        if (present.contains(starter.name()))
            continue;
        job->appendTask(taskOfJob(starter, job));
        added = true;
    }
    if (!added)
        return;
    if (const auto found = project(*job))
        saveProject(*found);
}

void AppState::createProjectFromClip(const QString &title, const QString &description, const QString &startTime,
                                     const QString &endTime, const QString &duration, const QString &inputFilePath,
                                     const QString &thumbnailPath, const Job &sourceJob)
{
    // The AI wrote these; they become trim options of ffmpeg.
    if (!TimeCode::isUnambiguous(startTime))
        throw InvalidTimeCodeError(QStringLiteral("start time"), startTime);
    if (!TimeCode::isUnambiguous(endTime))
        throw InvalidTimeCodeError(QStringLiteral("end time"), endTime);

    // The names become folder and file names when the chain publishes: safe ones, and a folder of its own. A
    // title that gives no name would publish at the top of the publish folder.
    QString wanted = publishedName(title);
    if (wanted.trimmed().isEmpty())
        wanted = QStringLiteral("Untitled Clip");
    const QString name = unusedProjectName(wanted);
    const auto newProject = std::make_shared<Project>(name, QUuid::createUuid());

    std::optional<QString> sourceUri = sourceJob.property<QString>(sourceUriKey);
    if (!sourceUri) {
        if (const auto sourceProject = project(sourceJob))
            sourceUri = sourceProject->property<QString>(sourceUriKey);
    }
    if (sourceUri)
        newProject->setProperty(*sourceUri, sourceUriKey);
    for (const QString &key : {videoIdKey, thumbnailUrlKey, QStringLiteral("cs_title")}) {
        if (const std::optional<QString> value = sourceJob.property<QString>(key))
            newProject->setProperty(*value, key);
    }
    if (!thumbnailPath.isEmpty())
        newProject->setProperty(thumbnailPath, thumbnailUrlKey);

    const auto job = std::make_shared<Job>(name, QUuid::createUuid());
    job->setDescription(description);
    job->setProperty(startTime, QStringLiteral("cs_start"));
    job->setProperty(endTime, QStringLiteral("cs_end"));
    if (!thumbnailPath.isEmpty())
        job->setProperty(thumbnailPath, thumbnailUrlKey);
    else if (const std::optional<QString> projectThumbnail = newProject->property<QString>(thumbnailUrlKey))
        job->setProperty(*projectThumbnail, thumbnailUrlKey);
    job->setProperty(duration, QStringLiteral("cs_duration"));
    // The video as it is now: a file of that name written later holds another video, which the chain must not
    // cut in its place.
    if (!inputFilePath.isEmpty()) {
        job->setProperty(inputFilePath, QString(TaskRunner::clipVideoKey));
        if (const std::optional<QString> identity = FileIdentity::of(inputFilePath))
            job->setProperty(*identity, QString(TaskRunner::clipVideoIdentityKey));
    }
    newProject->appendJob(job);

    for (const QString &templateName : clipChainTemplateNames) {
        const std::optional<TaskTemplate> chainTemplate = TaskTemplate::named(templateName);
        if (!chainTemplate)
            continue;
        const std::shared_ptr<JobTask> task = taskOfJob(*chainTemplate, job);
        if (templateName == clipChainTemplateNames.first()) {
            task->setProperty(inputFilePath, QStringLiteral("cs_input_file"));
            task->setProperty(startTime, QStringLiteral("cs_start"));
            task->setProperty(endTime, QStringLiteral("cs_end"));
            if (sourceUri)
                task->setProperty(*sourceUri, sourceUriKey);
            // The trim points are known already, so a run of the job starts after this task.
            task->setStatus(JobTaskStatus::Completed);
        }
        job->appendTask(task);
    }

    appendRootItem(AnyHierarchyItem(newProject));
    saveProject(*newProject);
}
