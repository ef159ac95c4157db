#include "ClipsteadShared/Views/Library/TaskLibrary.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/App/AppState.h"

namespace {

const QString sourceAddressKey = QStringLiteral("cs_uri");

}

TaskLibrary::TaskLibrary(AppState &appState, ConsoleLogger &logger, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_logger(logger)
{
}

QList<TaskTemplate> TaskLibrary::availableTemplates()
{
    QList<TaskTemplate> offered;
    for (const TaskTemplate &entry : TaskTemplate::allTemplates()) {
        if (!entry.isInternal())
            offered.append(entry);
    }
    return offered;
}

void TaskLibrary::setSelectedTaskTemplate(const std::optional<TaskTemplate> &taskTemplate)
{
    if (m_selectedTaskTemplate == taskTemplate)
        return;
    m_selectedTaskTemplate = taskTemplate;
    if (taskTemplate)
        m_logger.setSelectionMessage(taskTemplate->description());
    emit selectedTaskTemplateChanged();
}

bool TaskLibrary::canAddSelectedTemplate() const
{
    const std::optional<AnyHierarchyItem> selected = m_appState.selectedItem();
    return m_selectedTaskTemplate && selected
        && (selected->as<Project>() || selected->as<Job>() || selected->as<JobTask>());
}

void TaskLibrary::addSelectedTemplate()
{
    const std::optional<AnyHierarchyItem> selected = m_appState.selectedItem();
    if (!m_selectedTaskTemplate || !selected)
        return;
    if (const auto project = selected->as<Project>()) {
        if (project->jobs().isEmpty())
            return;
        m_targetProjectForBulkAdd = project;
        setShowingBulkAddAlert(true);
    } else if (const auto job = selected->as<Job>()) {
        insertTask(job, job->tasks().size());
        setSelectedTaskTemplate(std::nullopt);
    } else if (const auto task = selected->as<JobTask>()) {
        const auto parent = m_appState.parentJob(*task);
        if (!parent)
            return;
        const QList<std::shared_ptr<JobTask>> &tasks = parent->tasks();
        const auto found = std::find_if(tasks.begin(), tasks.end(),
                                        [&task](const auto &candidate) { return candidate->id() == task->id(); });
        if (found == tasks.end())
            return;
        insertTask(parent, (found - tasks.begin()) + 1);
        setSelectedTaskTemplate(std::nullopt);
    }
}

QString TaskLibrary::bulkAddMessage() const
{
    const QString name = m_selectedTaskTemplate ? m_selectedTaskTemplate->name() : QStringLiteral("this task");
    const qsizetype jobs = m_targetProjectForBulkAdd ? m_targetProjectForBulkAdd->jobs().size() : 0;
    return QStringLiteral("Do you want to add '%1' to all %2 jobs in this project, or just the first one?")
        .arg(name, QString::number(jobs));
}

void TaskLibrary::applyToAllJobs()
{
    if (const std::shared_ptr<Project> project = m_targetProjectForBulkAdd) {
        for (const std::shared_ptr<Job> &job : project->jobs())
            insertTask(job, job->tasks().size());
        m_targetProjectForBulkAdd.reset();
        setSelectedTaskTemplate(std::nullopt);
    }
    setShowingBulkAddAlert(false);
}

void TaskLibrary::addToFirstJob()
{
    if (m_targetProjectForBulkAdd && !m_targetProjectForBulkAdd->jobs().isEmpty()) {
        const std::shared_ptr<Job> first = m_targetProjectForBulkAdd->jobs().first();
        insertTask(first, first->tasks().size());
    }
    setShowingBulkAddAlert(false);
}

void TaskLibrary::cancelBulkAdd()
{
    m_targetProjectForBulkAdd.reset();
    setShowingBulkAddAlert(false);
}

void TaskLibrary::insertTask(const std::shared_ptr<Job> &job, qsizetype position)
{
    if (!m_selectedTaskTemplate)
        return;
    const std::shared_ptr<JobTask> task = m_selectedTaskTemplate->makeTask();
    task->setParentJob(job);
    if (position < job->tasks().size())
        job->insertTask(position, task);
    else
        job->appendTask(task);

    const std::shared_ptr<Project> project = m_appState.project(*job);
    // Only a job's first task reads the job's source, so only a new first task takes it over.
    if (job->tasks().first() == task) {
        std::optional<QString> source = job->property<QString>(sourceAddressKey);
        if (!source && project)
            source = project->property<QString>(sourceAddressKey);
        if (source)
            task->setProperty(*source, sourceAddressKey);
    }
    m_logger.info(QStringLiteral("➕ Task Added: Inserting '%1' at index %2 in '%3'.")
                      .arg(task->name(), QString::number(position), job->name()));
    m_appState.resetPipeline(*job, position + 1);
    if (project)
        m_appState.saveProject(*project);
}

void TaskLibrary::setShowingBulkAddAlert(bool showing)
{
    if (m_isShowingBulkAddAlert == showing)
        return;
    m_isShowingBulkAddAlert = showing;
    emit bulkAddAlertChanged();
}
