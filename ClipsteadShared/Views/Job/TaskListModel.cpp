#include "ClipsteadShared/Views/Job/TaskListModel.h"

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"

TaskListModel::TaskListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TaskListModel::setJob(std::shared_ptr<Job> job)
{
    disconnect(m_jobConnection);
    m_job = std::move(job);
    if (m_job)
        m_jobConnection = connect(m_job.get(), &Job::tasksChanged, this, &TaskListModel::reload);
    reload();
}

void TaskListModel::reload()
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_taskConnections))
        disconnect(connection);
    m_taskConnections.clear();
    m_rows.clear();
    m_tasks = m_job ? m_job->tasks() : QList<std::shared_ptr<JobTask>>();
    for (qsizetype row = 0; row < m_tasks.size(); ++row) {
        const JobTask *task = m_tasks[row].get();
        m_rows.insert(task, int(row));
        const auto changed = [this, task] { taskChanged(task); };
        m_taskConnections << connect(task, &JobTask::nameChanged, this, changed)
                          << connect(task, &JobTask::statusChanged, this, changed)
                          << connect(task, &JobTask::propertiesJSONChanged, this, changed);
    }
    endResetModel();
}

void TaskListModel::taskChanged(const JobTask *task)
{
    const auto found = m_rows.constFind(task);
    if (found == m_rows.cend())
        return;
    const QModelIndex row = index(*found);
    emit dataChanged(row, row);
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<JobTask> shown = task(index);
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown->name();
    case IdRole:
        return shown->id();
    default:
        return {};
    }
}

std::shared_ptr<JobTask> TaskListModel::task(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_tasks.size())
        return nullptr;
    return m_tasks[index.row()];
}

QModelIndex TaskListModel::indexOf(const QUuid &id) const
{
    for (qsizetype row = 0; row < m_tasks.size(); ++row) {
        if (m_tasks[row]->id() == id)
            return index(int(row));
    }
    return {};
}
