#pragma once

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"

#include <QString>
#include <QUuid>

#include <memory>

class AppStateFixture;

// A saved project "Interview" whose job "Main Video Job" ("The long cut") holds the task "Identify Trim
// Points", reading `inputFile`, with `propertiesJSON` as its further properties: what the trimmer works on.
struct TrimmingFixture
{
    TrimmingFixture(AppStateFixture &fixture, const QString &inputFile, const QString &propertiesJSON = QStringLiteral("{}"));

    // The task's property as the store holds it now: "<absent>" without the key, "<no task>" when the stored
    // tree lacks the task.
    QString stored(const QString &key) const;
    // The task as the store holds it now, or null.
    std::shared_ptr<JobTask> storedTask() const;

    AppStateFixture &fixture;
    std::shared_ptr<Project> project;
    std::shared_ptr<Job> job;
    std::shared_ptr<JobTask> task;
};
