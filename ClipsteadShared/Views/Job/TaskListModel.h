#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QUuid>

#include <memory>

class Job;
class JobTask;

// The tasks of one job, one row each in the job's order. Follows the job's task list and every task's name,
// status and properties, so a row changes the moment its task does.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit TaskListModel(QObject *parent = nullptr);

    const std::shared_ptr<Job> &job() const { return m_job; }
    void setJob(std::shared_ptr<Job> job);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    std::shared_ptr<JobTask> task(const QModelIndex &index) const;
    // The row of the first task with that id; invalid when no row shows one.
    QModelIndex indexOf(const QUuid &id) const;

private:
    void reload();
    void taskChanged(const JobTask *task);

    std::shared_ptr<Job> m_job;
    QMetaObject::Connection m_jobConnection;
    QList<std::shared_ptr<JobTask>> m_tasks;
    QHash<const JobTask *, int> m_rows;
    QList<QMetaObject::Connection> m_taskConnections;
};
