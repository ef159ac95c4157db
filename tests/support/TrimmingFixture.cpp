#include "support/TrimmingFixture.h"

#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"

TrimmingFixture::TrimmingFixture(AppStateFixture &fixture, const QString &inputFile, const QString &propertiesJSON)
    : fixture(fixture)
    , task(ProjectTrees::task(QStringLiteral("Identify Trim Points")))
{
    task->setPropertiesJSON(propertiesJSON);
    task->setProperty(inputFile, QStringLiteral("cs_input_file"));
    job = ProjectTrees::job(QStringLiteral("Main Video Job"), {task});
    job->setDescription(QStringLiteral("The long cut"));
    project = ProjectTrees::project(QStringLiteral("Interview"), {job});
    fixture.appState().setRootItems({AnyHierarchyItem(project)});
    fixture.appState().saveProject(*project);
}

std::shared_ptr<JobTask> TrimmingFixture::storedTask() const
{
    for (const std::shared_ptr<Primitive> &item : fixture.persistence().loadAll()) {
        const auto stored = std::dynamic_pointer_cast<Project>(item);
        for (const std::shared_ptr<Job> &storedJob : stored ? stored->jobs() : QList<std::shared_ptr<Job>>()) {
            for (const std::shared_ptr<JobTask> &storedTask : storedJob->tasks()) {
                if (storedTask->id() == task->id())
                    return storedTask;
            }
        }
    }
    return nullptr;
}

QString TrimmingFixture::stored(const QString &key) const
{
    const std::shared_ptr<JobTask> found = storedTask();
    return found ? found->property<QString>(key).value_or(QStringLiteral("<absent>")) : QStringLiteral("<no task>");
}
