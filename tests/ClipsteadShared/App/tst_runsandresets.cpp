// Starting runs and setting statuses back: which tasks the application state hands to the engine, in which
// order, and what it resets first; once with a recording runner and once through the real queue.

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/UIDefinition.h"
#include "support/AppStateFixture.h"
#include "support/FakeNativeAction.h"
#include "support/ProjectTrees.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

using S = JobTaskStatus;

// What the user does to the job's tasks "t1", "t2", ... before typing into t1's form.
using JobAction = std::function<void(AppState &, Job &, const TaskPaths &)>;
// What the user does to the job's tasks, through the application state of the fixture or a task's form.
using UserAction = std::function<void(AppStateFixture &, Job &)>;

// Remembers the tasks handed to the engine, in order, and runs none of them.
struct RecordingRunner
{
    // Task names in the order the engine received them. A test clears this between phases so that
    // each comparison sees only the hand-overs of the call just made.
    QStringList handedOver;

    // The returned callable captures this, so the runner must outlive whatever holds the callable.
    // Each test declares the runner before its fixture, so the fixture is destroyed first.
    AppState::TaskRun function()
    {
        // Only records the name. The task's status and properties are left as AppState set them
        // before the hand-over, which is why the tests can check readying and resets without any
        // command actually running.
        return [this](const std::shared_ptr<JobTask> &task, AppState &, const TaskPaths &) {
            handedOver.append(task->name());
        };
    }
};

// A job named "Main Video Job" of tasks "t1", "t2", ... with the given statuses, in a project of the tree.
std::shared_ptr<Job> jobInTree(AppState &state, const QList<S> &statuses)
{
    // Names come from the position plus one. For example, statuses {Completed, Error} make t1
    // Completed and t2 Error, and an empty list makes a job with no tasks.
    QList<std::shared_ptr<JobTask>> tasks;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        tasks.append(task(u"t%1"_qs.arg(i + 1), statuses[i]));
    const auto made = job(u"Main Video Job"_qs, tasks);
    // Each call appends a new root project named "Film", so calling it twice in one fixture gives
    // two separate projects with the same name.
    state.appendRootItem(AnyHierarchyItem(project(u"Film"_qs, {made})));
    // The job is returned so the test can reach its tasks and its project through the state.
    return made;
}

// The projects as a fresh start reads them, over a connection of its own: what the store holds now, with no quit
// and no later save.
QList<std::shared_ptr<Project>> storedProjects(AppStateFixture &fixture)
{
    // Output from this second logger is dropped, so whatever the restarted store writes to its log
    // plays no part in any comparison.
    ConsoleLogger unheard([](const QByteArray &) {});
    // A second DatabaseManager over the directory that holds the fixture's database file. What it
    // loads comes from the store itself rather than from the fixture's own connection.
    DatabaseManager database(QFileInfo(fixture.database().path()).absolutePath(), unheard);
    // The property store directory is the fixture's own, so properties kept outside the database
    // are read back as well.
    PersistenceManager restarted(database, PropertyStore(fixture.persistence().propertyStore().directory()));
    QList<std::shared_ptr<Project>> projects;
    // Each loaded item is cast to Project. A non-project item becomes null, and callers then
    // dereference the result through jobs(), so they expect projects only.
    for (const std::shared_ptr<Primitive> &item : restarted.loadAll())
        projects.append(std::dynamic_pointer_cast<Project>(item));
    return projects;
}

// The status of each of the job's tasks, followed by " failed" while the task holds its error, then the job's.
QStringList statusesAndErrors(const Job &job)
{
    // Each entry is the status text, with " failed" added when an error is present. The list holds
    // one entry per task followed by the job's status, so it has one more entry than there are
    // tasks.
    QStringList described;
    for (const std::shared_ptr<JobTask> &each : job.tasks())
        described << each->statusValue() + (each->property<QString>(u"error"_qs) ? u" failed"_qs : QString());
    return described << job.statusValue();
}

// A task whose shell command is `command`, as a template would make it.
std::shared_ptr<JobTask> shellTask(const QString &name, const QString &command)
{
    // Properties start as the empty object "{}", the status as Pending and the id as a fresh UUID,
    // with the shell command passed last.
    return std::make_shared<JobTask>(name, QStringList(), QString(), u"{}"_qs, S::Pending, QUuid::createUuid(),
                                     command);
}

}

// The std::function aliases must be registered as metatypes before QTest::addColumn and QFETCH can
// carry them as data columns.
Q_DECLARE_METATYPE(JobAction)
Q_DECLARE_METATYPE(UserAction)

class TestRunsAndResets : public QObject
{
    Q_OBJECT

private slots:
    // Test mode makes QStandardPaths resolve to test-specific locations, so settings and data
    // written during the run stay out of the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row gives the task statuses and job status before runJob, together with the expected
    // hand-overs, statuses, job status and log lines.
    void runJobHandsOverEveryUnfinishedTask_data();
    void runJobHandsOverEveryUnfinishedTask();
    // Runs a project, then a job, then a single task, checking which tasks each kind of item
    // passes to the engine.
    void runDispatchesOnTheItemsKind();

    // Rows cover running a task in the middle of a job, the last task, and a task that is already
    // processing.
    void runTaskResetsWhatFollows_data();
    void runTaskResetsWhatFollows();

    // Rows pair each task status with whether its result keys are removed and what the job status
    // becomes.
    void resetTask_data();
    void resetTask();
    // A reset reached through the project's root item, so every task of its job is covered.
    void resetJobKeepsThumbnailResults();

    // Rows give starting indices below, at and past the ends of a three-task job.
    void resetPipelineClampsItsStart_data();
    void resetPipelineClampsItsStart();

    // Rows map each task status to either a stop of the shared queue or a reset of the task.
    void stopOrResetByStatus_data();
    void stopOrResetByStatus();

    // Each row is a run or a reset followed by one edit on the first task's form. The stored
    // result shows whether that edit's save carried the earlier changes too.
    void aKeystrokeAfterARunOrResetSavesWhatTheyChanged_data();
    void aKeystrokeAfterARunOrResetSavesWhatTheyChanged();
    // Each row is one user action. Its result must already be in the store when a second
    // connection reads it.
    void whatTheUserDoesToTasksIsStoredAtOnce_data();
    void whatTheUserDoesToTasksIsStoredAtOnce();
    // Uses fake native actions so that one task is running and two are waiting when the stop
    // arrives.
    void aStopIsStoredAtOnceInEveryProjectItStopped();

    // Uses real shell commands through the shared BatchQueueManager, with timeouts of 20 seconds.
    void runStopAndRunAgainThroughTheRealQueue();

    // Rows use several templates, each with the keys written into the task and the subset a new
    // video must remove.
    void aNewVideoTakesOutWhatRunsMadeOnly_data();
    void aNewVideoTakesOutWhatRunsMadeOnly();
};

// Trace of "first failed task readied": the statuses Completed, Error, Pending, Error make t2 the
// first non-completed task. Only t2 moves from Error to Ready, while t4 keeps Error. t2, t3 and t4
// are all handed over, and the job goes from Error to Pending.
void TestRunsAndResets::runJobHandsOverEveryUnfinishedTask_data()
{
    QTest::addColumn<QList<S>>("statuses");
    QTest::addColumn<QString>("jobStatus");
    QTest::addColumn<QStringList>("handedOver");
    QTest::addColumn<QStringList>("statusesAfter");
    QTest::addColumn<QString>("jobStatusAfter");
    // With every task completed, or no tasks at all, nothing is handed over, the job status stays
    // as it was (even "Error"), and only the trigger line is logged.
    QTest::addColumn<QStringList>("lines"); // after the "Run Job Triggered" line

    QTest::newRow("all completed") << QList<S>{S::Completed, S::Completed} << "Error" << QStringList()
                                   << QStringList{u"Completed"_qs, u"Completed"_qs} << "Error" << QStringList();
    QTest::newRow("no tasks") << QList<S>() << "Completed" << QStringList() << QStringList() << "Completed"
                              << QStringList();
    QTest::newRow("first failed task readied")
        << QList<S>{S::Completed, S::Error, S::Pending, S::Error} << "Error"
        << QStringList{u"t2"_qs, u"t3"_qs, u"t4"_qs}
        << QStringList{u"Completed"_qs, u"Ready"_qs, u"Pending"_qs, u"Error"_qs} << "Pending"
        << QStringList{u"[INFO]    ↳ First non-completed task found: 't2' (Status: Error)"_qs};
    // t2 is Completed and is passed over, but the tasks around it are all handed over. t3 goes
    // even though it is Processing, and no status changes because t1 is already Pending.
    QTest::newRow("completed tasks between are skipped")
        << QList<S>{S::Pending, S::Completed, S::Processing, S::Ready} << "Completed"
        << QStringList{u"t1"_qs, u"t3"_qs, u"t4"_qs}
        << QStringList{u"Pending"_qs, u"Completed"_qs, u"Processing"_qs, u"Ready"_qs} << "Pending"
        << QStringList{u"[INFO]    ↳ First non-completed task found: 't1' (Status: Pending)"_qs};
}

void TestRunsAndResets::runJobHandsOverEveryUnfinishedTask()
{
    QFETCH(QList<S>, statuses);
    QFETCH(QString, jobStatus);
    QFETCH(QStringList, handedOver);
    QFETCH(QStringList, statusesAfter);
    QFETCH(QString, jobStatusAfter);
    QFETCH(QStringList, lines);

    RecordingRunner runner;
    AppStateFixture fixture({}, runner.function());
    // The job is placed inside a project of the tree so that runJob can find its project. Its
    // status is set separately because jobInTree leaves it unset.
    const auto target = jobInTree(fixture.appState(), statuses);
    target->setStatusValue(jobStatus);

    // The recording runner takes each hand-over synchronously, so runner.handedOver is complete as
    // soon as runJob returns.
    fixture.appState().runJob(*target, TaskPaths::current(fixture.defaults()));

    QCOMPARE(runner.handedOver, handedOver);
    QCOMPARE(ProjectTrees::statuses(*target), statusesAfter);
    QCOMPARE(target->statusValue(), jobStatusAfter);
    // The state's log lines arrive through the event loop. QTRY_COMPARE keeps processing events
    // until the list matches or its timeout passes.
    QTRY_COMPARE(fixture.stateLines(), QStringList{u"[INFO] 🚀 Run Job Triggered: 'Main Video Job'"_qs} + lines);
}

void TestRunsAndResets::runDispatchesOnTheItemsKind()
{
    // The fixture receives the recording callable, so no task here actually runs.
    RecordingRunner runner;
    AppStateFixture fixture({}, runner.function());
    AppState &state = fixture.appState();
    const TaskPaths settings = TaskPaths::current(fixture.defaults());
    // First has a pending task a and a completed task b, Done is fully completed, and Last has a
    // failed task d. Only a and d count as unfinished.
    const auto first = job(u"First"_qs, {task(u"a"_qs), task(u"b"_qs, S::Completed)});
    const auto done = job(u"Done"_qs, {task(u"c"_qs, S::Completed)});
    const auto last = job(u"Last"_qs, {task(u"d"_qs, S::Error)});
    const auto film = project(u"Film"_qs, {first, done, last});
    state.appendRootItem(AnyHierarchyItem(film));

    // Running the project runs each of its jobs in order. Done still logs its trigger line but has
    // no "found" line and hands nothing over.
    state.run(film, settings);
    QCOMPARE(runner.handedOver, (QStringList{u"a"_qs, u"d"_qs}));
    QTRY_COMPARE(fixture.stateLines(),
                 (QStringList{u"[INFO] 🚀 Run Job Triggered: 'First'"_qs,
                              u"[INFO]    ↳ First non-completed task found: 'a' (Status: Pending)"_qs,
                              u"[INFO] 🚀 Run Job Triggered: 'Done'"_qs, u"[INFO] 🚀 Run Job Triggered: 'Last'"_qs,
                              u"[INFO]    ↳ First non-completed task found: 'd' (Status: Error)"_qs}));

    // Clears the earlier hand-overs so the next comparison covers only the job run and the task
    // run.
    runner.handedOver.clear();
    // Running the job Last again hands over d, which is still not completed. Running task b hands
    // it over even though it is Completed.
    state.run(last, settings);
    state.run(first->tasks()[1], settings);
    QCOMPARE(runner.handedOver, (QStringList{u"d"_qs, u"b"_qs}));
    // A completed task run on its own is readied first.
    QCOMPARE(first->tasks()[1]->status(), S::Ready);
}

// Trace of "second of five": running t2 readies it and resets t3 to t5 to Pending. The log
// announces three tasks from index 2 but has lines only for t3 and t4, because t5 was already
// Pending.
void TestRunsAndResets::runTaskResetsWhatFollows_data()
{
    QTest::addColumn<QList<S>>("statuses");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("statusesAfter");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("second of five") << QList<S>{S::Completed, S::Completed, S::Completed, S::Ready, S::Pending} << 1
                                    << QStringList{u"Completed"_qs, u"Ready"_qs, u"Pending"_qs, u"Pending"_qs,
                                                   u"Pending"_qs}
                                    << true
                                    << QStringList{u"[INFO] 🔄 Pipeline Reset: Resetting 3 downstream tasks in 'Main "
                                                   "Video Job' starting from index 2."_qs,
                                                   u"[INFO]    ↳ Resetting task 't3' (Index 2) from Completed to "
                                                   "Pending"_qs,
                                                   u"[INFO]    ↳ Resetting task 't4' (Index 3) from Ready to Pending"_qs};
    // A task with nothing after it gets no reset and produces no log lines, yet it is still
    // readied and handed over.
    QTest::newRow("the last task") << QList<S>{S::Completed, S::Error} << 1
                                   << QStringList{u"Completed"_qs, u"Ready"_qs} << true << QStringList();
    // A Processing task keeps its status and is not handed over again, but the tasks after it are
    // still reset.
    QTest::newRow("a processing task is not handed over again")
        << QList<S>{S::Processing, S::Completed} << 0 << QStringList{u"Processing"_qs, u"Pending"_qs} << false
        << QStringList{u"[INFO] 🔄 Pipeline Reset: Resetting 1 downstream tasks in 'Main Video Job' starting from "
                       "index 1."_qs,
                       u"[INFO]    ↳ Resetting task 't2' (Index 1) from Completed to Pending"_qs};
}

void TestRunsAndResets::runTaskResetsWhatFollows()
{
    QFETCH(QList<S>, statuses);
    QFETCH(int, position);
    QFETCH(QStringList, statusesAfter);
    QFETCH(bool, handedOver);
    QFETCH(QStringList, lines);

    RecordingRunner runner;
    AppStateFixture fixture({}, runner.function());
    const auto target = jobInTree(fixture.appState(), statuses);
    // The chosen task is taken before the run so that its name can be compared with the hand-over
    // afterwards.
    const auto chosen = target->tasks()[position];

    fixture.appState().runTask(chosen, TaskPaths::current(fixture.defaults()));

    QCOMPARE(ProjectTrees::statuses(*target), statusesAfter);
    // At most one hand-over is expected: the chosen task itself, never the tasks reset after it.
    QCOMPARE(runner.handedOver, handedOver ? QStringList{chosen->name()} : QStringList());
    // Posted events are delivered by hand so the reset's log lines are in place for a plain
    // QCOMPARE, with no waiting.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines(), lines);
}

void TestRunsAndResets::resetTask_data()
{
    QTest::addColumn<S>("status");
    QTest::addColumn<QString>("jobStatus");
    QTest::addColumn<S>("statusAfter");
    QTest::addColumn<bool>("resultsRemoved");
    QTest::addColumn<QString>("jobStatusAfter");

    // A failed or completed task becomes Ready and loses its results. A failed job becomes
    // Pending, while a completed job stays Completed.
    QTest::newRow("failed") << S::Error << "Error" << S::Ready << true << "Pending";
    QTest::newRow("completed") << S::Completed << "Completed" << S::Ready << true << "Completed";
    // Pending and Processing tasks keep their status and their results, yet the job status still
    // goes from Error to Pending.
    QTest::newRow("pending task of a failed job") << S::Pending << "Error" << S::Pending << false << "Pending";
    QTest::newRow("processing") << S::Processing << "Error" << S::Processing << false << "Pending";
}

void TestRunsAndResets::resetTask()
{
    QFETCH(S, status);
    QFETCH(QString, jobStatus);
    QFETCH(S, statusAfter);
    QFETCH(bool, resultsRemoved);
    QFETCH(QString, jobStatusAfter);

    AppStateFixture fixture;
    const auto target = jobInTree(fixture.appState(), {status});
    target->setStatusValue(jobStatus);
    JobTask &only = *target->tasks()[0];
    // Three keys count as results and are removed together. cs_input_file is an input and must
    // survive every row.
    only.setPropertiesJSON(uR"({"cs_thumb_status": "complete", "cs_thumbnail_candidates": "[]", "error": "boom",
        "cs_input_file": "/in.mp4"})"_qs);

    fixture.appState().resetTask(only);

    QCOMPARE(only.status(), statusAfter);
    QCOMPARE(target->statusValue(), jobStatusAfter);
    // Each result key is either gone in every case or present in every case, depending on the row.
    for (const QString &key : {u"error"_qs, u"cs_thumbnail_candidates"_qs, u"cs_thumb_status"_qs})
        QCOMPARE(only.property<QString>(key).has_value(), !resultsRemoved);
    QCOMPARE(only.property<QString>(u"cs_input_file"_qs), u"/in.mp4"_qs);
}

void TestRunsAndResets::resetJobKeepsThumbnailResults()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // One task of each status: Completed and Error are readied, while Processing and Pending are
    // left as they are.
    const auto target = jobInTree(state, {S::Completed, S::Error, S::Processing, S::Pending});
    target->setStatusValue(u"Error"_qs);
    // Every task gets both a thumbnail status and an error, so the checks below can tell the two
    // kinds of key apart.
    for (const auto &each : target->tasks())
        each->setPropertiesJSON(uR"({"cs_thumb_status": "complete", "error": "boom"})"_qs);

    // The only root item is the Film project made by jobInTree, and resetting it resets the job
    // inside.
    state.reset(state.rootItems().first().base);

    QCOMPARE(target->statusValue(), u"Pending"_qs);
    QCOMPARE(ProjectTrees::statuses(*target), (QStringList{u"Ready"_qs, u"Ready"_qs, u"Processing"_qs, u"Pending"_qs}));
    // The error is removed only from the two readied tasks. cs_thumb_status stays on every task,
    // unlike resetTask, which removes it.
    const QList<bool> errorKept = {false, false, true, true};
    for (qsizetype i = 0; i < errorKept.size(); ++i) {
        QCOMPARE(target->tasks()[i]->property<QString>(u"error"_qs).has_value(), errorKept[i]);
        QCOMPARE(target->tasks()[i]->property<QString>(u"cs_thumb_status"_qs), u"complete"_qs);
    }
}

void TestRunsAndResets::resetPipelineClampsItsStart_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("statusesAfter");
    QTest::addColumn<QStringList>("lines");

    // "3 downstream tasks" counts every task from the clamped start. Only t1 and t3 get their own
    // lines, because t2 is already Pending.
    const QString all = u"[INFO] 🔄 Pipeline Reset: Resetting 3 downstream tasks in 'Main Video Job' starting from "
                        "index 0."_qs;
    const QStringList resetting = {u"[INFO]    ↳ Resetting task 't1' (Index 0) from Error to Pending"_qs,
                                   u"[INFO]    ↳ Resetting task 't3' (Index 2) from Processing to Pending"_qs};
    // A negative start behaves like 0. A start of 3 or more, the job's size, resets nothing and
    // logs nothing.
    QTest::newRow("before the first") << -3 << QStringList{u"Pending"_qs, u"Pending"_qs, u"Pending"_qs}
                                      << QStringList{all} + resetting;
    QTest::newRow("the first") << 0 << QStringList{u"Pending"_qs, u"Pending"_qs, u"Pending"_qs}
                               << QStringList{all} + resetting;
    QTest::newRow("the end") << 3 << QStringList{u"Error"_qs, u"Pending"_qs, u"Processing"_qs} << QStringList();
    QTest::newRow("past the end") << 7 << QStringList{u"Error"_qs, u"Pending"_qs, u"Processing"_qs} << QStringList();
}

void TestRunsAndResets::resetPipelineClampsItsStart()
{
    QFETCH(int, from);
    QFETCH(QStringList, statusesAfter);
    QFETCH(QStringList, lines);

    AppStateFixture fixture;
    const auto target = jobInTree(fixture.appState(), {S::Error, S::Pending, S::Processing});
    // setProperty takes the value first and the key second, which the check of "error" below
    // confirms.
    target->tasks()[0]->setProperty(u"boom"_qs, u"error"_qs);
    fixture.appState().resetPipeline(*target, from);
    QCOMPARE(ProjectTrees::statuses(*target), statusesAfter);
    // Statuses only: the error stays.
    QCOMPARE(target->tasks()[0]->property<QString>(u"error"_qs), u"boom"_qs);
    // Delivers the queued log lines so the comparison sees everything the reset logged.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines(), lines);
}

void TestRunsAndResets::stopOrResetByStatus_data()
{
    QTest::addColumn<S>("status");
    QTest::addColumn<bool>("clearsTheQueue");
    QTest::addColumn<S>("statusAfter");

    // Ready and Processing tasks lead to a stop that clears the whole queue and leaves the task's
    // own status unchanged in these rows.
    QTest::newRow("ready") << S::Ready << true << S::Ready;
    QTest::newRow("processing") << S::Processing << true << S::Processing;
    // Completed and Error tasks are reset to Ready, and the queue stays paused with its command. A
    // Pending task causes no change at all.
    QTest::newRow("completed") << S::Completed << false << S::Ready;
    QTest::newRow("failed") << S::Error << false << S::Ready;
    QTest::newRow("pending") << S::Pending << false << S::Pending;
}

void TestRunsAndResets::stopOrResetByStatus()
{
    QFETCH(S, status);
    QFETCH(bool, clearsTheQueue);
    QFETCH(S, statusAfter);

    AppStateFixture fixture;
    // The queue is a process-wide singleton, so whatever a row leaves in it would reach later rows
    // and tests.
    BatchQueueManager &queue = BatchQueueManager::shared();
    // A paused queue holding a command of another project: only a stop clears it.
    const auto waiting = jobInTree(fixture.appState(), {S::Pending})->tasks()[0];
    // Pausing keeps the enqueued command from running, so it is still pending when stopOrResetTask
    // is called.
    queue.setPaused(true);
    // The command belongs to a different job and project from the target task. That shows a stop
    // reaches work beyond the task's own job.
    queue.enqueue(QueuedCommand::fixed(u"true"_qs, waiting, fixture.logger(), std::nullopt, std::nullopt,
                                       [](CommandResult) -> QCoro::Task<> { co_return; }));
    // Enqueueing alone moves the waiting task from Pending to Ready.
    QCOMPARE(waiting->status(), S::Ready);
    const auto target = jobInTree(fixture.appState(), {status})->tasks()[0];

    fixture.appState().stopOrResetTask(*target);

    QCOMPARE(queue.pendingCommands().isEmpty(), clearsTheQueue);
    // Clearing the queue sends the waiting task back to Pending. A reset leaves it Ready.
    QCOMPARE(waiting->status(), clearsTheQueue ? S::Pending : S::Ready);
    // A stop also unpauses the queue, while a reset leaves it paused.
    QCOMPARE(queue.isPaused(), !clearsTheQueue);
    QCOMPARE(target->status(), statusAfter);
    // Empties the shared queue so the next row starts with nothing pending.
    queue.clearQueue();
}

void TestRunsAndResets::runStopAndRunAgainThroughTheRealQueue()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    BatchQueueManager &queue = BatchQueueManager::shared();
    // The shadow folder must exist and be set in the defaults before any run builds its paths.
    const QString shadow = fixture.folder() + u"/shadow"_qs;
    QVERIFY(QDir().mkpath(shadow));
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow);

    // First prints a JSON object, and its "step" key then shows up among First's properties. That
    // is checked once Slow starts.
    const auto first = shellTask(u"First"_qs, uR"(printf '{"step": "one"}')"_qs);
    // Slow sleeps long enough to still be running when the stop arrives.
    const auto slow = shellTask(u"Slow"_qs, u"sleep 30"_qs);
    const auto last = shellTask(u"Last"_qs, u"printf done"_qs);
    const auto film = project(u"Film"_qs, {job(u"Main Video Job"_qs, {first, slow, last})});
    const auto elsewhere = shellTask(u"Elsewhere"_qs, u"printf elsewhere"_qs);
    const auto other = project(u"Other"_qs, {job(u"Other Job"_qs, {elsewhere})});
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(other)});
    // Both projects are saved before running, so the database holds rows for every task that the
    // final checks read by name.
    state.saveProject(*film);
    state.saveProject(*other);

    // Both projects are queued. Elsewhere waits behind Film's tasks and therefore stays Ready
    // while Slow runs.
    state.run(film, TaskPaths::current(fixture.defaults()));
    state.run(other, TaskPaths::current(fixture.defaults()));
    // Waiting until Slow is Processing means First has already finished and Last is still queued.
    QTRY_COMPARE_WITH_TIMEOUT(slow->status(), S::Processing, 20000);
    QCOMPARE(first->status(), S::Completed);
    QCOMPARE(first->property<QString>(u"step"_qs), u"one"_qs);
    QCOMPARE(last->status(), S::Ready);
    QCOMPARE(elsewhere->status(), S::Ready);

    // The stop control of the running task stops every job's work.
    state.stopOrResetTask(*slow);
    // The running task, the task queued after it in the same job and the other project's queued
    // task all return to Pending.
    QCOMPARE(slow->status(), S::Pending);
    QCOMPARE(last->status(), S::Pending);
    QCOMPARE(elsewhere->status(), S::Pending);
    QVERIFY(queue.pendingCommands().isEmpty());
    // The command that was running must end within the timeout before the job is run again.
    QTRY_VERIFY_WITH_TIMEOUT(!queue.currentCommand(), 20000);

    // Running the job again starts at the first unfinished task and runs to the end.
    slow->setCommandTemplate(u"printf quick"_qs);
    // First is Completed and is not handed over again. The run starts at Slow and continues
    // through Last.
    state.runJob(*film->jobs()[0], TaskPaths::current(fixture.defaults()));
    QTRY_COMPARE_WITH_TIMEOUT(last->status(), S::Completed, 20000);
    QCOMPARE(slow->status(), S::Completed);
    // Running one job does not restart the other project's stopped task.
    QCOMPARE(elsewhere->status(), S::Pending);
    // Each completion saved the project.
    QHash<QString, QString> storedStatuses;
    // Statuses are collected by name from every stored row. The four task names here are distinct,
    // so no row overwrites another.
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives())
        storedStatuses.insert(row.name, row.status);
    QCOMPARE(storedStatuses.value(u"First"_qs), u"Completed"_qs);
    QCOMPARE(storedStatuses.value(u"Slow"_qs), u"Completed"_qs);
    QCOMPARE(storedStatuses.value(u"Last"_qs), u"Completed"_qs);
    QCOMPARE(storedStatuses.value(u"Elsewhere"_qs), u"Pending"_qs);
}

void TestRunsAndResets::aKeystrokeAfterARunOrResetSavesWhatTheyChanged_data()
{
    QTest::addColumn<JobAction>("action");
    QTest::addColumn<QStringList>("storedStatuses"); // t1 to t4, then the job

    // Trace: running t1 readies it and resets t2 to t4 from Completed to Pending. The job goes
    // from Error to Pending.
    QTest::newRow("Run on the first task") << JobAction([](AppState &state, Job &job, const TaskPaths &settings) {
        state.runTask(job.tasks()[0], settings);
    }) << QStringList{u"Ready"_qs, u"Pending"_qs, u"Pending"_qs, u"Pending"_qs, u"Pending"_qs};
    // The reset control on the completed t3 readies t3 alone. The other tasks stay Completed, and
    // the job becomes Pending.
    QTest::newRow("a row's reset control") << JobAction([](AppState &state, Job &job, const TaskPaths &) {
        state.stopOrResetTask(*job.tasks()[2]);
    }) << QStringList{u"Completed"_qs, u"Completed"_qs, u"Ready"_qs, u"Completed"_qs, u"Pending"_qs};
}

void TestRunsAndResets::aKeystrokeAfterARunOrResetSavesWhatTheyChanged()
{
    QFETCH(JobAction, action);
    QFETCH(QStringList, storedStatuses);

    RecordingRunner runner;
    AppStateFixture fixture({}, runner.function());
    AppState &state = fixture.appState();
    // Four completed tasks in a failed job, saved in that state, so that anything stored
    // differently must come from the later save.
    const auto chain = jobInTree(state, {S::Completed, S::Completed, S::Completed, S::Completed});
    chain->setStatusValue(u"Error"_qs);
    state.saveProject(*state.project(*chain));
    // The form is bound to t1 before the action, just as an open form would be while the user
    // acts.
    JobTaskViewModel form(chain->tasks()[0], state, fixture.defaults());

    // The run or reset saves nothing by itself; the keystroke that follows saves the project.
    action(state, *chain, TaskPaths::current(fixture.defaults()));
    // updateProperty takes the value first and the key second. Its save has to carry the action's
    // status changes along with the typed start time.
    form.updateProperty(u"00:00:05.000"_qs, u"cs_start"_qs);

    // Quit without another save, then start again over the same store.
    PersistenceManager restarted(fixture.database(), PropertyStore(fixture.persistence().propertyStore().directory()));
    // value(0) gives a null pointer when nothing was loaded, which the QVERIFY below rejects.
    const auto project = std::dynamic_pointer_cast<Project>(restarted.loadAll().value(0));
    QVERIFY(project && project->jobs().size() == 1);
    const std::shared_ptr<Job> stored = project->jobs()[0];
    QStringList statuses;
    for (const auto &task : stored->tasks())
        statuses << task->statusValue();
    QCOMPARE(statuses << stored->statusValue(), storedStatuses);
    QCOMPARE(stored->tasks()[0]->property<QString>(u"cs_start"_qs), u"00:00:05.000"_qs);
}

void TestRunsAndResets::whatTheUserDoesToTasksIsStoredAtOnce_data()
{
    QTest::addColumn<UserAction>("action");
    QTest::addColumn<QStringList>("stored"); // as statusesAndErrors gives them

    // Resetting the failed t2 readies it and removes its error. t4 keeps both its Error status and
    // its error.
    QTest::newRow("a row's reset of a failed task") << UserAction([](AppStateFixture &fixture, Job &job) {
        fixture.appState().stopOrResetTask(*job.tasks()[1]);
    }) << QStringList{u"Completed"_qs, u"Ready"_qs, u"Completed"_qs, u"Error failed"_qs, u"Pending"_qs};
    // Resetting the completed t1 readies it and leaves both failed tasks untouched.
    QTest::newRow("a row's reset of a finished task") << UserAction([](AppStateFixture &fixture, Job &job) {
        fixture.appState().stopOrResetTask(*job.tasks()[0]);
    }) << QStringList{u"Ready"_qs, u"Error failed"_qs, u"Completed"_qs, u"Error failed"_qs, u"Pending"_qs};
    // Its own resets; the engine, which records the runs here, clears the errors as it takes each task.
    QTest::newRow("Run Job") << UserAction([](AppStateFixture &fixture, Job &job) {
        AppState &state = fixture.appState();
        state.run(state.parentJob(*job.tasks()[0]), TaskPaths::current(fixture.defaults()));
    }) << QStringList{u"Completed"_qs, u"Ready failed"_qs, u"Completed"_qs, u"Error failed"_qs, u"Pending"_qs};
    // The form's Run button readies t2 and removes its error. t3 and t4 are reset to Pending, and
    // t4 keeps its error ("Pending failed").
    QTest::newRow("Run on a task's form") << UserAction([](AppStateFixture &fixture, Job &job) {
        JobTaskViewModel form(job.tasks()[1], fixture.appState(), fixture.defaults());
        form.performAction(UIDefinition::uiComponents(uR"({"components": [{"type": "button", "label": "Run",
            "key": "run", "action": "execute"}]})"_qs).first());
    }) << QStringList{u"Completed"_qs, u"Ready"_qs, u"Pending"_qs, u"Pending failed"_qs, u"Pending"_qs};
    // A finished task holds no error, so only the save of the run keeps its reset.
    QTest::newRow("a native button on a finished task's form") << UserAction([](AppStateFixture &fixture, Job &job) {
        JobTaskViewModel form(job.tasks()[0], fixture.appState(), fixture.defaults());
        form.performAction(UIDefinition::uiComponents(uR"({"components": [{"type": "button", "label": "Detect",
            "key": "detect", "action": "execute_native", "nativeAction": "calculate_autocrop"}]})"_qs).first());
    }) << QStringList{u"Ready"_qs, u"Error failed"_qs, u"Completed"_qs, u"Error failed"_qs, u"Pending"_qs};
    // Resetting the failed t4 readies it and removes its error, leaving the other tasks as they
    // were.
    QTest::newRow("reset of a task") << UserAction([](AppStateFixture &fixture, Job &job) {
        fixture.appState().reset(job.tasks()[3]);
    }) << QStringList{u"Completed"_qs, u"Error failed"_qs, u"Completed"_qs, u"Ready"_qs, u"Pending"_qs};
    // Resetting the job or the project readies every task, completed ones included, and removes
    // both errors.
    QTest::newRow("reset of a job") << UserAction([](AppStateFixture &fixture, Job &job) {
        AppState &state = fixture.appState();
        state.reset(state.parentJob(*job.tasks()[0]));
    }) << QStringList{u"Ready"_qs, u"Ready"_qs, u"Ready"_qs, u"Ready"_qs, u"Pending"_qs};
    QTest::newRow("reset of a project") << UserAction([](AppStateFixture &fixture, Job &job) {
        AppState &state = fixture.appState();
        state.reset(state.project(job));
    }) << QStringList{u"Ready"_qs, u"Ready"_qs, u"Ready"_qs, u"Ready"_qs, u"Pending"_qs};
}

// Whatever the user does to a task, a job or a project is in the store as soon as it is done: a fresh start
// after it, with no quit or later save in between (the application killed), finds it.
void TestRunsAndResets::whatTheUserDoesToTasksIsStoredAtOnce()
{
    QFETCH(UserAction, action);
    QFETCH(QStringList, stored);

    // What a form's native button queues is not looked at here, and must not run in another test.
    const auto clearing = qScopeGuard([] { BatchQueueManager::shared().clearQueue(); });
    RecordingRunner runner;
    AppStateFixture fixture({}, runner.function());
    AppState &state = fixture.appState();
    const auto chain = jobInTree(state, {S::Completed, S::Error, S::Completed, S::Error});
    chain->setStatusValue(u"Error"_qs);
    // Marks t2 and t4 as holding an error. setProperty takes the value first and the key second.
    for (const qsizetype failed : {1, 3})
        chain->tasks()[failed]->setProperty(u"No credits left"_qs, u"error"_qs);
    // Another project's saved failure stays as it is.
    const auto other = jobInTree(state, {S::Error});
    other->setStatusValue(u"Error"_qs);
    // Both projects are saved first, so the store holds every task before the action.
    for (const std::shared_ptr<Project> &project : {state.project(*chain), state.project(*other)})
        state.saveProject(*project);

    // No save follows the action. Whatever storedProjects reads must have been saved by the action
    // itself.
    action(fixture, *chain);

    QCOMPARE(statusesAndErrors(*chain), stored);
    const QList<std::shared_ptr<Project>> projects = storedProjects(fixture);
    // Two projects are expected, with the acted-on project loaded first and the other one second.
    QCOMPARE(projects.size(), 2);
    QCOMPARE(statusesAndErrors(*projects[0]->jobs().at(0)), stored);
    QCOMPARE(statusesAndErrors(*projects[1]->jobs().at(0)), (QStringList{u"Error"_qs, u"Error"_qs}));
}

// The stop control stops every job's queued and running tasks, and each project that held one is stored with
// them back to pending at once.
void TestRunsAndResets::aStopIsStoredAtOnceInEveryProjectItStopped()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    BatchQueueManager &queue = BatchQueueManager::shared();
    // The guard empties the shared queue at the end, since two commands that never started are
    // still in it.
    const auto clearing = qScopeGuard([&queue] { queue.clearQueue(); });
    const auto film = jobInTree(state, {S::Completed, S::Pending, S::Pending});
    const auto other = jobInTree(state, {S::Pending});
    // The running fake is built with OnStop::Return, while the other fake is shared by the two
    // commands that wait behind it.
    FakeNativeAction running(FakeNativeAction::OnStop::Return);
    FakeNativeAction waiting;
    const auto ignored = [](CommandResult) -> QCoro::Task<> { co_return; };
    // Three native commands are queued: Film's t2 runs, while Film's t3 and Other's only task
    // wait.
    for (const std::shared_ptr<JobTask> &queued : {film->tasks()[1], film->tasks()[2], other->tasks()[0]})
        queue.enqueue(QueuedCommand::native(queued, fixture.logger(),
                                            (queued == film->tasks()[1] ? running : waiting).action(), ignored));
    // Waits until the first command has started, so the stop below reaches a running action.
    QTRY_VERIFY(running.isRunning());
    // Saves both projects while t2 is Processing and t3 is Ready, the state the stop must then
    // overwrite in the store.
    for (const std::shared_ptr<Project> &project : {state.project(*film), state.project(*other)})
        state.saveProject(*project);
    QCOMPARE(statusesAndErrors(*storedProjects(fixture)[0]->jobs().at(0)),
             (QStringList{u"Completed"_qs, u"Processing"_qs, u"Ready"_qs, u"Pending"_qs}));

    // Stopping through the running task covers every project that has queued work, not just Film.
    state.stopOrResetTask(*film->tasks()[1]);

    // The running action must have been told to stop.
    QVERIFY(running.sawStop());
    // A second connection reads the store with no further save, so the Pending statuses must have
    // been written by the stop itself.
    const QList<std::shared_ptr<Project>> projects = storedProjects(fixture);
    QCOMPARE(statusesAndErrors(*projects[0]->jobs().at(0)),
             (QStringList{u"Completed"_qs, u"Pending"_qs, u"Pending"_qs, u"Pending"_qs}));
    QCOMPARE(statusesAndErrors(*projects[1]->jobs().at(0)), (QStringList{u"Pending"_qs, u"Pending"_qs}));
    // The running command must end, since the fake returns once it is stopped.
    QTRY_VERIFY(!queue.currentCommand());
    // Neither waiting command ever started.
    QCOMPARE(waiting.runs(), 0);
}

void TestRunsAndResets::aNewVideoTakesOutWhatRunsMadeOnly_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<S>("status");
    QTest::addColumn<QJsonObject>("written"); // what runs, the user's typing or an editor put into the task
    QTest::addColumn<QStringList>("results"); // those of its keys that a new video takes out

    // Every cs_ key that came from the earlier video is removed, while the template setting
    // "model" stays.
    QTest::newRow("a transcription")
        << u"Transcribe"_qs << S::Completed
        << QJsonObject{{"model", "small"}, {"cs_input_file", "/shadow/shadow_a.mp4"},
                       {"cs_shadow_file", "/shadow/shadow_a.mp4"}, {"cs_transcript_srt", "/shadow/shadow_a.srt"},
                       {"cs_transcript_txt", "/shadow/shadow_a.txt"}, {"cs_uri_path", "/videos/old.mp4"}}
        << QStringList{u"cs_input_file"_qs, u"cs_shadow_file"_qs, u"cs_transcript_srt"_qs, u"cs_transcript_txt"_qs,
                       u"cs_uri_path"_qs};
    // For a failed task, the error goes along with the clips and the input file.
    QTest::newRow("a failed clip finding")
        << u"AI Clips"_qs << S::Error
        << QJsonObject{{"cs_clips", R"([{"title":"Old"}])"}, {"error", "No credits left"},
                       {"cs_input_file", "/shadow/shadow_a.mp4"}}
        << QStringList{u"cs_clips"_qs, u"error"_qs, u"cs_input_file"_qs};
    // cs_start_time is a typed value and stays. Only the three thumbnail keys are removed.
    QTest::newRow("a thumbnail search")
        << u"Find AI Thumbnail"_qs << S::Completed
        << QJsonObject{{"cs_start_time", "00:00:05"}, {"cs_thumbnail_candidates", "[]"}, {"cs_thumb_status", "Done"},
                       {"cs_thumb_path", "/shadow/frame.jpg"}}
        << QStringList{u"cs_thumbnail_candidates"_qs, u"cs_thumb_status"_qs, u"cs_thumb_path"_qs};
    // A pending task keeps its typed trim points and loses only the shadow file it was handed.
    QTest::newRow("trim points typed, pending since")
        << u"Top and Tail"_qs << S::Pending
        << QJsonObject{{"cs_start", "00:00:02.000"}, {"cs_end", "00:00:04.000"}, {"exact_trim", ""},
                       {"cs_shadow_file", "/shadow/shadow_b.mp4"}}
        << QStringList{u"cs_shadow_file"_qs};
    // A key of the user's own on a pending task leaves nothing to remove.
    QTest::newRow("a key of an editor's own") << u"Transcribe"_qs << S::Pending << QJsonObject{{"language", "de"}}
                                              << QStringList();
}

// A new video for a job takes out of its tasks what their runs made from the earlier one (what a run handed
// down the job included), and only that: what the user typed into a task's form, its template's settings and
// keys of the user's own stay. Every task is pending, the job no longer failed, and the first task names the
// new video under a new import.
void TestRunsAndResets::aNewVideoTakesOutWhatRunsMadeOnly()
{
    QFETCH(QString, templateName);
    QFETCH(S, status);
    QFETCH(QJsonObject, written);
    QFETCH(QStringList, results);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // The import task comes first in the job and is Completed, so it always has results before the
    // new video.
    const std::shared_ptr<JobTask> import = TaskTemplate::named(u"Import from Local File"_qs)->makeTask();
    import->setStatus(S::Completed);
    import->mergeProperties(QJsonObject{{"cs_uri_path", "/videos/old.mp4"}, {"cs_import_id", "old import"},
                                        {"cs_shadow_file", "/shadow/shadow_a.mp4"},
                                        {"cs_thumbnail_url", "file:///cache/old.jpg"}},
                            true);
    const std::shared_ptr<JobTask> target = TaskTemplate::named(templateName)->makeTask();
    // A snapshot of the template's own keys, taken before anything is written, so their survival
    // can be checked afterwards.
    const QJsonObject defaults = QJsonDocument::fromJson(target->propertiesJSON().toUtf8()).object();
    target->setStatus(status);
    target->mergeProperties(written, true);
    const auto made = job(u"Main Video Job"_qs, {import, target});
    made->setStatusValue(u"Error"_qs);
    // The job carries a thumbnail URL of its own, which the new video must remove as well.
    made->setProperty(u"file:///cache/old.jpg"_qs, u"cs_thumbnail_url"_qs);
    state.appendRootItem(AnyHierarchyItem(project(u"Film"_qs, {made})));
    // The target has results when it is not Pending or when any written key is a result. Example:
    // "a key of an editor's own" is Pending with no result keys, so only the import is counted and
    // the size is 1.
    const bool targetHasResults = status != S::Pending || !results.isEmpty();
    QCOMPARE(state.tasksWithResults(*made).size(), targetHasResults ? 2 : 1);

    // Replaces the job's video with the new path.
    state.replaceVideo(*made, u"/videos/new.mp4"_qs);

    // Every written key must either be gone, if it is listed among the results, or keep exactly
    // the value that was written.
    const QJsonObject kept = QJsonDocument::fromJson(target->propertiesJSON().toUtf8()).object();
    for (auto entry = written.begin(); entry != written.end(); ++entry) {
        if (results.contains(entry.key()))
            QVERIFY2(!kept.contains(entry.key()), qPrintable(entry.key()));
        else
            QCOMPARE(kept.value(entry.key()), entry.value());
    }
    // Checks only the presence of each template key, not its value.
    for (auto entry = defaults.begin(); entry != defaults.end(); ++entry)
        QVERIFY2(kept.contains(entry.key()), qPrintable(entry.key()));
    // Both tasks are Pending and the job is no longer Error, so tasksWithResults finds nothing
    // left.
    QCOMPARE(ProjectTrees::statuses(*made), (QStringList{u"Pending"_qs, u"Pending"_qs}));
    QCOMPARE(made->statusValue(), u"Pending"_qs);
    QCOMPARE(state.tasksWithResults(*made), QList<std::shared_ptr<JobTask>>());

    // The import points to the new path and gets a non-empty id that differs from the old one. Its
    // shadow file is removed.
    QCOMPARE(import->property<QString>(u"cs_uri_path"_qs), u"/videos/new.mp4"_qs);
    const QString importId = import->property<QString>(u"cs_import_id"_qs).value_or(QString());
    QVERIFY(!importId.isEmpty() && importId != u"old import"_qs);
    QCOMPARE(import->property<QString>(u"cs_shadow_file"_qs), std::nullopt);
    // No picture until the new video's is made, rather than the earlier video's.
    QCOMPARE(import->property<QString>(u"cs_thumbnail_url"_qs), std::nullopt);
    QCOMPARE(made->property<QString>(u"cs_thumbnail_url"_qs), std::nullopt);
}

// Runs the tests under a QCoreApplication without a GUI, and the moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestRunsAndResets)
#include "tst_runsandresets.moc"
