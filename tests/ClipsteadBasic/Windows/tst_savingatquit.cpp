// Leaving the application writes what the store lacks: the statuses that stopping the queue sets, and an edit
// whose save the disk refused, though nothing was typed after the space came back.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "support/AppStateFixture.h"
#include "support/FileSizeLimit.h"
#include "support/ProjectTrees.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

using ProjectTrees::job;
using ProjectTrees::project;

namespace {

// A task whose shell command is `command`, as a template would make it.
std::shared_ptr<JobTask> shellTask(const QString &name, const QString &command)
{
    return std::make_shared<JobTask>(name, QStringList(), QString(), QStringLiteral("{}"), JobTaskStatus::Pending,
                                     QUuid::createUuid(), command);
}

// Everything the store keeps of the projects, one line per item in tree order.
QStringList describe(const QList<std::shared_ptr<Project>> &projects)
{
    QStringList lines;
    const auto line = [&lines](const Primitive &item, const char *indent) {
        lines << QString::fromLatin1(indent)
                + QStringList{item.name(), item.statusValue(), item.propertiesJSON()}.join(QStringLiteral(" · "));
    };
    for (const auto &project : projects) {
        line(*project, "");
        for (const auto &job : project->jobs()) {
            line(*job, "  ");
            for (const auto &task : job->tasks())
                line(*task, "    ");
        }
    }
    return lines;
}

// The projects as a fresh start reads them from the fixture's store.
QList<std::shared_ptr<Project>> storedProjects(AppStateFixture &fixture)
{
    PersistenceManager restarted(fixture.database(), PropertyStore(fixture.persistence().propertyStore().directory()));
    QList<std::shared_ptr<Project>> projects;
    for (const std::shared_ptr<Primitive> &root : restarted.loadAll())
        projects << std::dynamic_pointer_cast<Project>(root);
    return projects;
}

}

class TestSavingAtQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitWritesWhatTheStoreLacks();
};

void TestSavingAtQuit::quitWritesWhatTheStoreLacks()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    AppWindows windows(state, fixture.defaults());
    windows.openMainWindow();
    const QString shadow = fixture.folder() + QStringLiteral("/shadow");
    QVERIFY(QDir().mkpath(shadow));
    fixture.defaults().set(QStringLiteral("shadowFolderPath"), shadow);

    const auto quick = shellTask(QStringLiteral("Import"), QStringLiteral("printf done"));
    const auto slow = shellTask(QStringLiteral("Transcode"), QStringLiteral("sleep 30"));
    const auto queued = shellTask(QStringLiteral("Publish"), QStringLiteral("printf done"));
    const auto film = project(QStringLiteral("Film"), {job(QStringLiteral("Main Video Job"), {quick, slow, queued})});
    const auto typedIn = ProjectTrees::task(QStringLiteral("Draft"));
    const auto notes = project(QStringLiteral("Notes"), {job(QStringLiteral("Writing"), {typedIn})});
    // A loaded project's bag holds its source fields; these hold them from the start, as a loaded one does.
    film->loadFromProperties();
    notes->loadFromProperties();
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    state.saveProject(*film);
    state.saveProject(*notes);

    // A task queued behind a running one: the first task's completion saved it as waiting its turn.
    state.run(film, TaskPaths::current(fixture.defaults()));
    QTRY_COMPARE_WITH_TIMEOUT(slow->status(), JobTaskStatus::Processing, 20000);
    QCOMPARE(queued->status(), JobTaskStatus::Ready);
    QCOMPARE(storedProjects(fixture).value(0)->jobs().value(0)->tasks().value(2)->status(), JobTaskStatus::Ready);

    // A keystroke whose save the full disk refused; then the space comes back, and nothing more is typed.
    typedIn->setProperty(QString(8 * 1024, u'w'), QStringLiteral("transcript"));
    {
        const FileSizeLimit fullDisk(4096);
        state.saveTask(*typedIn);
    }
    QTRY_COMPARE(fixture.stateLines().filter(QStringLiteral("❌ Failed to save project: ")).size(), 1);
    QCOMPARE(storedProjects(fixture).value(1)->jobs().value(0)->tasks().value(0)->property<QString>(
                 QStringLiteral("transcript")),
             std::nullopt);

    // Quit as a termination signal does (the menu's Quit comes the same way).
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(ProjectTrees::statuses(*film->jobs().first()),
             (QStringList{QStringLiteral("Completed"), QStringLiteral("Pending"), QStringLiteral("Pending")}));
    QCOMPARE(describe(storedProjects(fixture)), describe({film, notes}));
    QCOMPARE(fixture.stateLines().filter(QStringLiteral("❌ Failed to save project: ")).size(), 1);
}

QTEST_MAIN(TestSavingAtQuit)
#include "tst_savingatquit.moc"
