#include "ClipsteadCore/Model/Job.h"

#include <algorithm>

Job::Job(const QString &name, const QUuid &id)
    : Primitive(name, id)
{
}

void Job::setTasks(const QList<std::shared_ptr<JobTask>> &tasks)
{
    m_tasks = tasks;
    markMovedFrom(m_tasks, 0);
    emit tasksChanged();
}

void Job::appendTask(const std::shared_ptr<JobTask> &task)
{
    m_tasks.append(task);
    markMovedFrom(m_tasks, m_tasks.size() - 1);
    emit tasksChanged();
}

void Job::insertTask(qsizetype index, const std::shared_ptr<JobTask> &task)
{
    const qsizetype at = std::clamp<qsizetype>(index, 0, m_tasks.size());
    m_tasks.insert(at, task);
    markMovedFrom(m_tasks, at);
    emit tasksChanged();
}

void Job::removeTask(const QUuid &taskId)
{
    const auto hasTheId = [&taskId](const std::shared_ptr<JobTask> &task) { return task->id() == taskId; };
    const qsizetype first = std::find_if(m_tasks.cbegin(), m_tasks.cend(), hasTheId) - m_tasks.cbegin();
    m_tasks.removeIf(hasTheId);
    markMovedFrom(m_tasks, first);
    emit tasksChanged();
}

bool Job::isProcessing() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [](const std::shared_ptr<JobTask> &task) { return task->status() == JobTaskStatus::Processing; });
}

std::optional<QList<AnyHierarchyItem>> Job::children() const
{
    QList<AnyHierarchyItem> children;
    children.reserve(m_tasks.size());
    for (const auto &task : m_tasks)
        children.append(AnyHierarchyItem(task));
    return children;
}
