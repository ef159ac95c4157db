#pragma once

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Primitive.h"

#include <QList>

#include <memory>

// A job: the ordered tasks that run one after another on one source. Every change of the task list
// notifies, even one that leaves it as it was.
class Job final : public Primitive
{
    Q_OBJECT
    Q_PROPERTY(QList<std::shared_ptr<JobTask>> tasks READ tasks WRITE setTasks NOTIFY tasksChanged)

public:
    Job(const QString &name, const QUuid &id);

    const QList<std::shared_ptr<JobTask>> &tasks() const { return m_tasks; }
    void setTasks(const QList<std::shared_ptr<JobTask>> &tasks);
    void appendTask(const std::shared_ptr<JobTask> &task);
    // `index` is clamped to the list.
    void insertTask(qsizetype index, const std::shared_ptr<JobTask> &task);
    // Removes every task with this id.
    void removeTask(const QUuid &taskId);

    // True while any task is processing.
    bool isProcessing() const;

    std::optional<QList<AnyHierarchyItem>> children() const override;

signals:
    void tasksChanged();

private:
    QList<std::shared_ptr<JobTask>> m_tasks;
};
