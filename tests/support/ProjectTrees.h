#pragma once

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Small trees of projects, jobs and tasks for tests, linked the way a loaded tree is.
namespace ProjectTrees {

std::shared_ptr<JobTask> task(const QString &name, JobTaskStatus status = JobTaskStatus::Pending);

// A job holding `tasks`, each of which gets the job as its parent.
std::shared_ptr<Job> job(const QString &name, const QList<std::shared_ptr<JobTask>> &tasks = {});

std::shared_ptr<Project> project(const QString &name, const QList<std::shared_ptr<Job>> &jobs = {});

// The status texts of the job's tasks, in order.
QStringList statuses(const Job &job);

}
