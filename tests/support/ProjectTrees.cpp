#include "support/ProjectTrees.h"

#include <QUuid>

namespace ProjectTrees {

std::shared_ptr<JobTask> task(const QString &name, JobTaskStatus status)
{
    auto task = std::make_shared<JobTask>(name, QUuid::createUuid());
    task->setStatus(status);
    return task;
}

std::shared_ptr<Job> job(const QString &name, const QList<std::shared_ptr<JobTask>> &tasks)
{
    auto job = std::make_shared<Job>(name, QUuid::createUuid());
    job->setTasks(tasks);
    for (const auto &task : tasks)
        task->setParentJob(job);
    return job;
}

std::shared_ptr<Project> project(const QString &name, const QList<std::shared_ptr<Job>> &jobs)
{
    auto project = std::make_shared<Project>(name, QUuid::createUuid());
    project->setJobs(jobs);
    return project;
}

QStringList statuses(const Job &job)
{
    QStringList texts;
    for (const auto &task : job.tasks())
        texts.append(task->statusValue());
    return texts;
}

}
