// The task library: which templates it offers, where a task made from the picked one goes for each kind of
// selection, what the new task takes over, the tasks behind it sent back to pending, the project saved, and
// the panel that drives it with its question for a whole project.

#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Library/JobTaskInspectorView.h"
#include "ClipsteadShared/Views/Library/TaskLibrary.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

QStringList names(const Job &job)
{
    QStringList texts;
    for (const auto &task : job.tasks())
        texts << task->name();
    return texts;
}

TaskTemplate libraryTemplate(const QString &name)
{
    for (const TaskTemplate &entry : TaskLibrary::availableTemplates()) {
        if (entry.name() == name)
            return entry;
    }
    qFatal("the library offers no %s", qPrintable(name));
}

// What the store holds for the project: each job's task names, in order.
QList<QStringList> storedTaskNames(PersistenceManager &persistence, const QUuid &projectId)
{
    QList<QStringList> jobs;
    for (const auto &item : persistence.loadAll()) {
        if (item->id() != projectId)
            continue;
        for (const auto &storedJob : std::static_pointer_cast<Project>(item)->jobs())
            jobs << names(*storedJob);
    }
    return jobs;
}

QStringList taskAddedLines(const QStringList &logged)
{
    return logged.filter(u"Task Added"_qs);
}

}

class TestTaskLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_qs); }

    void offersTheCatalogueWithoutInternalTemplates();
    void pickingPostsTheDescription();
    void insertsWhereTheSelectionPoints_data();
    void insertsWhereTheSelectionPoints();
    void newFirstTaskTakesTheSource_data();
    void newFirstTaskTakesTheSource();
    void tasksBehindGoBackToPending();
    void projectAsksForAllJobsOrTheFirst();
    void panelDrivesTheLibrary();
};

void TestTaskLibrary::offersTheCatalogueWithoutInternalTemplates()
{
    QStringList expected;
    qsizetype internal = 0;
    for (const TaskTemplate &entry : TaskTemplate::allTemplates()) {
        if (entry.isInternal())
            ++internal;
        else
            expected << entry.name();
    }
    QVERIFY(internal > 0);
    QStringList offered;
    for (const TaskTemplate &entry : TaskLibrary::availableTemplates())
        offered << entry.name();
    QCOMPARE(offered, expected);
}

void TestTaskLibrary::pickingPostsTheDescription()
{
    AppStateFixture fixture;
    TaskLibrary library(fixture.appState(), fixture.logger());
    const TaskTemplate picked = TaskLibrary::availableTemplates().at(2);
    library.setSelectedTaskTemplate(picked);
    QTRY_COMPARE(fixture.logger().lastSelectionMessage(), picked.description());
    library.setSelectedTaskTemplate(std::nullopt);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.logger().lastSelectionMessage(), picked.description());
}

void TestTaskLibrary::insertsWhereTheSelectionPoints_data()
{
    QTest::addColumn<QString>("selected"); // a name in the tree below
    QTest::addColumn<QStringList>("tasks"); // the job's task names afterwards
    QTest::addColumn<int>("loggedIndex");

    QTest::newRow("a job: at its end") << "Job" << QStringList{"A", "B", "C", "Transcribe"} << 3;
    QTest::newRow("the last task: after it") << "C" << QStringList{"A", "B", "C", "Transcribe"} << 3;
    QTest::newRow("the first task: after it") << "A" << QStringList{"A", "Transcribe", "B", "C"} << 1;
}

void TestTaskLibrary::insertsWhereTheSelectionPoints()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, tasks);
    QFETCH(int, loggedIndex);
    AppStateFixture fixture;
    AppState &appState = fixture.appState();
    const auto target = job(u"Job"_qs, {task(u"A"_qs), task(u"B"_qs), task(u"C"_qs)});
    target->setProperty(u"file:///video.mp4"_qs, u"cs_uri"_qs);
    const auto film = project(u"Film"_qs, {target});
    appState.setRootItems({AnyHierarchyItem(film)});
    QUuid selectedId = target->id();
    for (const auto &candidate : target->tasks()) {
        if (candidate->name() == selected)
            selectedId = candidate->id();
    }
    appState.setSelectedPrimitiveID(selectedId);
    TaskLibrary library(appState, fixture.logger());
    library.setSelectedTaskTemplate(libraryTemplate(u"Transcribe"_qs));
    QVERIFY(library.canAddSelectedTemplate());

    library.addSelectedTemplate();

    QCOMPARE(names(*target), tasks);
    const auto added = target->tasks().at(tasks.indexOf(u"Transcribe"_qs));
    QCOMPARE(added->parentJob(), target);
    QCOMPARE(added->status(), JobTaskStatus::Pending);
    QCOMPARE(added->commandTemplate(), libraryTemplate(u"Transcribe"_qs).commandTemplate());
    // Only a job's first task takes the job's source over.
    QCOMPARE(added->property<QString>(u"cs_uri"_qs), std::nullopt);
    QVERIFY(!library.selectedTaskTemplate());
    QTRY_COMPARE(taskAddedLines(fixture.logged()),
                 QStringList{QStringLiteral("[INFO] ➕ Task Added: Inserting 'Transcribe' at index %1 in 'Job'.")
                                 .arg(loggedIndex)});
    QCOMPARE(storedTaskNames(fixture.persistence(), film->id()), QList<QStringList>{tasks});
}

void TestTaskLibrary::newFirstTaskTakesTheSource_data()
{
    QTest::addColumn<QString>("jobSource");
    QTest::addColumn<QString>("projectSource");
    QTest::addColumn<QString>("taken"); // "" for none

    QTest::newRow("the job's") << "https://youtu.be/job" << "https://youtu.be/project" << "https://youtu.be/job";
    QTest::newRow("the project's when the job has none") << "" << "https://youtu.be/project" << "https://youtu.be/project";
    QTest::newRow("none when neither has one") << "" << "" << "";
}

void TestTaskLibrary::newFirstTaskTakesTheSource()
{
    QFETCH(QString, jobSource);
    QFETCH(QString, projectSource);
    QFETCH(QString, taken);
    AppStateFixture fixture;
    const auto empty = job(u"Empty"_qs);
    const auto film = project(u"Film"_qs, {empty});
    if (!jobSource.isEmpty())
        empty->setProperty(jobSource, u"cs_uri"_qs);
    if (!projectSource.isEmpty())
        film->setProperty(projectSource, u"cs_uri"_qs);
    fixture.appState().setRootItems({AnyHierarchyItem(film)});
    fixture.appState().setSelectedPrimitiveID(empty->id());
    TaskLibrary library(fixture.appState(), fixture.logger());
    library.setSelectedTaskTemplate(libraryTemplate(u"Transcribe"_qs));

    library.addSelectedTemplate();

    QCOMPARE(empty->tasks().size(), 1);
    QCOMPARE(empty->tasks().first()->property<QString>(u"cs_uri"_qs).value_or(QString()), taken);
    QTRY_COMPARE(taskAddedLines(fixture.logged()),
                 QStringList{u"[INFO] ➕ Task Added: Inserting 'Transcribe' at index 0 in 'Empty'."_qs});
}

void TestTaskLibrary::tasksBehindGoBackToPending()
{
    AppStateFixture fixture;
    const auto target = job(u"Job"_qs, {task(u"A"_qs, JobTaskStatus::Completed), task(u"B"_qs, JobTaskStatus::Completed),
                                        task(u"C"_qs, JobTaskStatus::Error), task(u"D"_qs, JobTaskStatus::Completed)});
    fixture.appState().setRootItems({AnyHierarchyItem(project(u"Film"_qs, {target}))});
    fixture.appState().setSelectedPrimitiveID(target->tasks().at(1)->id());
    TaskLibrary library(fixture.appState(), fixture.logger());
    library.setSelectedTaskTemplate(libraryTemplate(u"Transcribe"_qs));

    library.addSelectedTemplate();

    QCOMPARE(names(*target), QStringList({"A", "B", "Transcribe", "C", "D"}));
    QList<JobTaskStatus> statuses;
    for (const auto &each : target->tasks())
        statuses << each->status();
    QCOMPARE(statuses, QList<JobTaskStatus>({JobTaskStatus::Completed, JobTaskStatus::Completed, JobTaskStatus::Pending,
                                             JobTaskStatus::Pending, JobTaskStatus::Pending}));
}

void TestTaskLibrary::projectAsksForAllJobsOrTheFirst()
{
    AppStateFixture fixture;
    AppState &appState = fixture.appState();
    const auto bare = project(u"Bare"_qs);
    const auto film = project(u"Film"_qs, {job(u"One"_qs, {task(u"A"_qs)}), job(u"Two"_qs), job(u"Three"_qs)});
    appState.setRootItems({AnyHierarchyItem(bare), AnyHierarchyItem(film)});
    TaskLibrary library(appState, fixture.logger());
    const TaskTemplate transcribe = libraryTemplate(u"Transcribe"_qs);
    library.setSelectedTaskTemplate(transcribe);

    // A project without jobs: nothing happens, nothing is asked.
    appState.setSelectedPrimitiveID(bare->id());
    QVERIFY(library.canAddSelectedTemplate());
    library.addSelectedTemplate();
    QVERIFY(!library.isShowingBulkAddAlert());

    appState.setSelectedPrimitiveID(film->id());
    library.addSelectedTemplate();
    QVERIFY(library.isShowingBulkAddAlert());
    QCOMPARE(library.bulkAddMessage(),
             u"Do you want to add 'Transcribe' to all 3 jobs in this project, or just the first one?"_qs);
    library.cancelBulkAdd();
    QVERIFY(!library.isShowingBulkAddAlert());
    QVERIFY(!library.targetProjectForBulkAdd());
    QCOMPARE(library.selectedTaskTemplate(), transcribe);

    library.addSelectedTemplate();
    library.addToFirstJob();
    QCOMPARE(names(*film->jobs()[0]), QStringList({"A", "Transcribe"}));
    QCOMPARE(library.selectedTaskTemplate(), transcribe);
    QCOMPARE(library.targetProjectForBulkAdd(), film);

    library.addSelectedTemplate();
    library.applyToAllJobs();
    QCOMPARE(names(*film->jobs()[0]), QStringList({"A", "Transcribe", "Transcribe"}));
    QCOMPARE(names(*film->jobs()[1]), QStringList{u"Transcribe"_qs});
    QCOMPARE(names(*film->jobs()[2]), QStringList{u"Transcribe"_qs});
    QVERIFY(!library.selectedTaskTemplate());
    QVERIFY(!library.targetProjectForBulkAdd());
    QVERIFY(!library.isShowingBulkAddAlert());
    // One line per insertion: the first job's alone, then one for each of the three jobs.
    QTRY_COMPARE(taskAddedLines(fixture.logged()).size(), 4);
    QCOMPARE(storedTaskNames(fixture.persistence(), film->id()),
             QList<QStringList>({{"A", "Transcribe", "Transcribe"}, {"Transcribe"}, {"Transcribe"}}));
    // Without a picked template or a project, the question still reads.
    QCOMPARE(library.bulkAddMessage(),
             u"Do you want to add 'this task' to all 0 jobs in this project, or just the first one?"_qs);
}

void TestTaskLibrary::panelDrivesTheLibrary()
{
    AppStateFixture fixture;
    AppState &appState = fixture.appState();
    const auto film = project(u"Film"_qs, {job(u"One"_qs, {task(u"A"_qs)}), job(u"Two"_qs)});
    appState.setRootItems({AnyHierarchyItem(film)});
    JobTaskInspectorView panel(appState, fixture.logger());
    panel.resize(320, 640);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QPushButton *add = panel.addButton();
    QVERIFY(!add->isEnabled());
    QCOMPARE(WidgetDriver::rowTexts(panel.templateList()).size(), TaskLibrary::availableTemplates().size());

    const int transcribeRow = int(WidgetDriver::rowTexts(panel.templateList()).indexOf(u"Transcribe"_qs));
    WidgetDriver::clickRow(panel.templateList(), panel.templateList()->model()->index(transcribeRow, 0));
    QCOMPARE(panel.library().selectedTaskTemplate()->name(), u"Transcribe"_qs);
    QVERIFY(!add->isEnabled());
    QCOMPARE(panel.templateList()->model()->index(transcribeRow, 0).data(Qt::ToolTipRole).toString(),
             libraryTemplate(u"Transcribe"_qs).description());

    appState.setSelectedPrimitiveID(film->jobs()[1]->id());
    QVERIFY(add->isEnabled());
    Screenshots::save(&panel, u"task library"_qs, u"template picked"_qs);
    WidgetDriver::click(add);
    QCOMPARE(names(*film->jobs()[1]), QStringList{u"Transcribe"_qs});
    // The template is let go, in the list too.
    QVERIFY(!panel.templateList()->selectionModel()->hasSelection());
    QVERIFY(!add->isEnabled());

    WidgetDriver::clickRow(panel.templateList(), panel.templateList()->model()->index(transcribeRow, 0));
    appState.setSelectedPrimitiveID(film->id());
    WidgetDriver::click(add);
    auto *alert = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), u"Add Task to Project"_qs);
    QCOMPARE(alert->text(), u"Do you want to add 'Transcribe' to all 2 jobs in this project, or just the first one?"_qs);
    QCOMPARE(alert->buttons().size(), 3);
    Screenshots::save(alert, u"task library"_qs, u"add to project"_qs);
    WidgetDriver::click(WidgetDriver::button(alert, u"Add to First Job Only"_qs));
    QCOMPARE(names(*film->jobs()[0]), QStringList({"A", "Transcribe"}));
    QVERIFY(!panel.library().isShowingBulkAddAlert());
    QCOMPARE(panel.library().selectedTaskTemplate()->name(), u"Transcribe"_qs);
    QVERIFY(panel.templateList()->selectionModel()->isSelected(panel.templateList()->model()->index(transcribeRow, 0)));
}

QTEST_MAIN(TestTaskLibrary)
#include "tst_tasklibrary.moc"
