// Writes a few projects into the basic edition's data folders of the current HOME (as the XDG variables
// place them), the way the application stores them, for the smoke run of the real executable.
//
//     write_sample_tree "Launch video" "Podcast" ...
//     write_sample_tree --task-command "echo $$ > first" --task-command "echo $$ > group; sleep 600" "Busy"
//     write_sample_tree --trimming /films/clip.mp4 "Clip"
// Each project gets the job "Main Video Job" with the starter tasks, with one task "Command 1", "Command 2"…
// for each command line given, in that order, or with the one task "Identify Trim Points", reading the video
// given; the names are printed as written.

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/Engine/TemplateProvider.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(AppFlavors::basicIdentifier));
    PersistenceManager &store = PersistenceManager::shared();
    QStringList names = application.arguments().mid(1);
    QList<TaskTemplate> tasks = TemplateProvider::basicTemplates();
    if (names.size() >= 2 && names.first() == QStringLiteral("--task-command"))
        tasks.clear();
    while (names.size() >= 2 && names.first() == QStringLiteral("--task-command")) {
        tasks << TaskTemplate(QStringLiteral("Command %1").arg(tasks.size() + 1), QString(), QStringLiteral("{}"),
                              names[1], QStringLiteral("{}"), std::nullopt, TaskRole::Task, QStringLiteral("terminal"),
                              false);
        names = names.mid(2);
    }
    QString trimmedVideo;
    if (names.size() >= 2 && names.first() == QStringLiteral("--trimming")) {
        trimmedVideo = names[1];
        names = names.mid(2);
        const QList<TaskTemplate> &catalogue = TemplateProvider::allTemplates();
        tasks = {*std::find_if(catalogue.cbegin(), catalogue.cend(), [](const TaskTemplate &entry) {
            return entry.name() == QStringLiteral("Identify Trim Points");
        })};
    }
    for (qsizetype position = 0; position < names.size(); ++position) {
        const auto project = std::make_shared<Project>(names[position], QUuid::createUuid());
        const auto job = std::make_shared<Job>(QStringLiteral("Main Video Job"), QUuid::createUuid());
        store.save(*project, std::nullopt, position);
        store.save(*job, project->id(), 0);
        for (qsizetype task = 0; task < tasks.size(); ++task) {
            const std::shared_ptr<JobTask> made = tasks[task].makeTask();
            if (!trimmedVideo.isEmpty())
                made->setProperty(trimmedVideo, QStringLiteral("cs_input_file"));
            store.save(*made, job->id(), task);
        }
        std::printf("%s\n", names[position].toUtf8().constData());
    }
    return 0;
}
