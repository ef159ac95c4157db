#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Foundation/AsyncWakeup.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "support/FakeNativeAction.h"
#include "support/ProcessGroups.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

// The process group a shell command wrote into `path` as its first act ("echo $$ > pid"); 0 until then.
qint64 groupWrittenTo(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

const QString cancelledShell = QStringLiteral("[INFO] Queued command was cancelled.");

// The harness's queue looks again this soon while paused, so a short wait spans many looks.
constexpr std::chrono::milliseconds pausePollInterval{5};
constexpr int twentyLooks = int(20 * pausePollInterval.count());

// What a completion saw when it was called.
struct Completion
{
    QString task;
    bool isSuccess = false;
    QString text; // the output, or the error's description
    JobTaskStatus statusAtCall = JobTaskStatus::Pending;
    bool wasCurrentCommand = false;
};

// A queue with its own log, whose lines are kept without their time stamps ("[INFO] message").
struct Harness
{
    QStringList lines;
    ConsoleLogger logger{[this](const QByteArray &line) { lines << QString::fromUtf8(line).mid(13).chopped(1); }};
    BatchQueueManager queue{pausePollInterval};
    QList<Completion> completions;
    int resolutions = 0;

    std::shared_ptr<JobTask> task(const QString &name, const std::shared_ptr<Job> &job = {})
    {
        auto task = std::make_shared<JobTask>(name);
        if (job) {
            job->appendTask(task);
            task->setParentJob(job);
        }
        return task;
    }

    CommandCompletion recordCompletion(const std::shared_ptr<JobTask> &task)
    {
        return [this, task](CommandResult result) -> QCoro::Task<> {
            recordNow(*task, result);
            co_return;
        };
    }

    void recordNow(const JobTask &task, const CommandResult &result)
    {
        completions << Completion{task.name(), result.isSuccess(),
                                  result.isSuccess() ? result.value() : result.errorDescription(), task.status(),
                                  queue.currentCommand() && queue.currentCommand()->task()->id() == task.id()};
    }

    // A shell command as the task runner makes it: the line comes from a resolver when the command starts.
    QueuedCommand shell(const std::shared_ptr<JobTask> &task, const QString &line,
                        const std::optional<QString> &workingDirectory = std::nullopt)
    {
        return QueuedCommand::resolved(
            task, logger, std::nullopt, workingDirectory,
            [this, line] {
                ++resolutions;
                return line;
            },
            recordCompletion(task));
    }

    QueuedCommand native(const std::shared_ptr<JobTask> &task, FakeNativeAction &action)
    {
        return QueuedCommand::native(task, logger, action.action(), recordCompletion(task));
    }

    // Queues a task whose native action holds the queue until the test settles it.
    std::shared_ptr<JobTask> occupy(FakeNativeAction &action, const QString &name = QStringLiteral("Running"))
    {
        const auto running = task(name);
        queue.enqueue(native(running, action));
        return running;
    }

    bool isIdle() const { return !queue.currentCommand() && queue.pendingCommands().isEmpty(); }
};

}

class TestBatchQueueManager : public QObject
{
    Q_OBJECT

private slots:
    void acceptsEachTaskOnce();
    void dropsRemovedCommandsSilently();
    void pauseHoldsTheTakenCommandUntilCleared();
    void skipsTasksOfAJobInError_data();
    void skipsTasksOfAJobInError();
    void reportsOutcomeAfterSettingStatus_data();
    void reportsOutcomeAfterSettingStatus();
    void completionEndsBeforeTheNextCommand();
    void aCompletionThatThrowsIsLoggedAndTheQueueGoesOn();
    void stopEndsTheRunningCommandWithoutReport_data();
    void stopEndsTheRunningCommandWithoutReport();
    void clearedTaskCanBeQueuedAgainWhileItsOldRunEnds();
    void queueGoingAwayStopsItsChild();
    void stubbornChildIsKilledBeforeTheNextCommand_data();
    void stubbornChildIsKilledBeforeTheNextCommand();
    void workersOfACompletedCommandEndBeforeTheNextCommand();
    void queueThatStoppedTakingCommandsTurnsThemAway();
};

void TestBatchQueueManager::acceptsEachTaskOnce()
{
    Harness harness;
    FakeNativeAction blocker;
    const auto running = harness.occupy(blocker);
    QTRY_VERIFY(blocker.isRunning());

    // A second command for the running task is ignored.
    harness.queue.enqueue(harness.native(running, blocker));
    QVERIFY(harness.queue.pendingCommands().isEmpty());
    QCOMPARE(running->status(), JobTaskStatus::Processing);

    const auto waiting = harness.task(QStringLiteral("Waiting"));
    harness.queue.enqueue(harness.shell(waiting, QStringLiteral("printf first")));
    QCOMPARE(waiting->status(), JobTaskStatus::Ready);
    const QUuid firstCommand = harness.queue.pendingCommands().constFirst().id();

    // A second command for a pending task is ignored and leaves the task's status alone.
    waiting->setStatus(JobTaskStatus::Completed);
    harness.queue.enqueue(harness.shell(waiting, QStringLiteral("printf second")));
    QCOMPARE(harness.queue.pendingCommands().size(), 1);
    QCOMPARE(harness.queue.pendingCommands().constFirst().id(), firstCommand);
    QCOMPARE(waiting->status(), JobTaskStatus::Completed);

    // The pending list decides, not the status: a task reset while it waits still runs.
    waiting->setStatus(JobTaskStatus::Pending);
    blocker.succeed(QStringLiteral("{}"));
    QTRY_COMPARE(harness.completions.size(), 2);
    QCOMPARE(blocker.runs(), 1);
    QCOMPARE(harness.completions[1].task, QStringLiteral("Waiting"));
    QCOMPARE(harness.completions[1].text, QStringLiteral("first"));
    QCOMPARE(waiting->status(), JobTaskStatus::Completed);
}

void TestBatchQueueManager::dropsRemovedCommandsSilently()
{
    Harness harness;
    FakeNativeAction blocker;
    const auto running = harness.occupy(blocker);
    QTRY_VERIFY(blocker.isRunning());

    const auto removed = harness.task(QStringLiteral("Removed"));
    const auto kept = harness.task(QStringLiteral("Kept"));
    harness.queue.enqueue(harness.shell(removed, QStringLiteral("printf removed")));
    harness.queue.enqueue(harness.shell(kept, QStringLiteral("printf kept")));

    harness.queue.removePendingCommands(*removed);
    // Removing leaves statuses and the running command alone.
    harness.queue.removePendingCommands(*running);
    QCOMPARE(removed->status(), JobTaskStatus::Ready);
    QCOMPARE(running->status(), JobTaskStatus::Processing);
    QVERIFY(blocker.isRunning());
    QCOMPARE(harness.queue.pendingCommands().size(), 1);

    blocker.succeed(QStringLiteral("{}"));
    QTRY_COMPARE(kept->status(), JobTaskStatus::Completed);
    QTRY_VERIFY(harness.isIdle());
    QCOMPARE(harness.completions.size(), 2);
    QCOMPARE(harness.resolutions, 1);
    QCOMPARE(removed->status(), JobTaskStatus::Ready);
    QTRY_VERIFY(harness.lines.contains(QStringLiteral("[INFO] Queued command completed successfully.")));
    QVERIFY(!harness.lines.join(u'\n').contains(QStringLiteral("removed")));
}

void TestBatchQueueManager::pauseHoldsTheTakenCommandUntilCleared()
{
    Harness harness;
    FakeNativeAction blocker;
    harness.occupy(blocker);
    QTRY_VERIFY(blocker.isRunning());
    QList<std::shared_ptr<JobTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks << harness.task(QStringLiteral("Task %1").arg(i));
        harness.queue.enqueue(harness.shell(tasks.last(), QStringLiteral("printf %1").arg(i)));
    }
    harness.queue.setPaused(true);
    harness.queue.setHasError(true);

    // Inside succeed() the consumer ends the blocker's run and takes the first task: a queue that did not
    // heed the pause would be running it by the time succeed() returns.
    blocker.succeed(QStringLiteral("{}"));
    QVERIFY(!harness.queue.currentCommand());
    // And it keeps holding it, look after look.
    QTest::qWait(twentyLooks);
    QCOMPARE(harness.resolutions, 0);
    QCOMPARE(harness.queue.pendingCommands().size(), 3);
    QVERIFY(!harness.queue.currentCommand());
    for (const auto &task : std::as_const(tasks))
        QCOMPARE(task->status(), JobTaskStatus::Ready);

    harness.queue.clearQueue();
    QVERIFY(!harness.queue.isPaused());
    QVERIFY(!harness.queue.hasError());
    QVERIFY(harness.queue.pendingCommands().isEmpty());
    for (const auto &task : std::as_const(tasks))
        QCOMPARE(task->status(), JobTaskStatus::Pending);

    // The held command and the two behind it are dropped; the next one runs.
    const auto later = harness.task(QStringLiteral("Later"));
    harness.queue.enqueue(harness.shell(later, QStringLiteral("printf later")));
    QTRY_COMPARE(later->status(), JobTaskStatus::Completed);
    QCOMPARE(harness.resolutions, 1);
    QCOMPARE(harness.completions.size(), 2);
    for (const auto &task : std::as_const(tasks))
        QCOMPARE(task->status(), JobTaskStatus::Pending);
}

void TestBatchQueueManager::skipsTasksOfAJobInError_data()
{
    QTest::addColumn<QString>("jobStatus"); // empty: the task has no job
    QTest::addColumn<bool>("isSkipped");

    QTest::newRow("job in error") << "Error" << true;
    QTest::newRow("job pending") << "Pending" << false;
    QTest::newRow("job with an error text in other letter case") << "error" << false;
    QTest::newRow("no job") << "" << false;
}

void TestBatchQueueManager::skipsTasksOfAJobInError()
{
    QFETCH(QString, jobStatus);
    QFETCH(bool, isSkipped);

    Harness harness;
    std::shared_ptr<Job> job;
    if (!jobStatus.isEmpty()) {
        job = std::make_shared<Job>(QStringLiteral("Clip 1"), QUuid::createUuid());
        job->setStatusValue(jobStatus);
    }
    const auto task = harness.task(QStringLiteral("Trim"), job);
    harness.queue.enqueue(harness.shell(task, QStringLiteral("printf trimmed")));

    QTRY_VERIFY(harness.isIdle());
    // A skipped command's line is never made: its resolver would take over, store and save for nothing.
    QCOMPARE(harness.resolutions, isSkipped ? 0 : 1);
    if (isSkipped) {
        QTRY_COMPARE(harness.lines,
                     QStringList{"[INFO] Skipping task 'Trim' because the parent job 'Clip 1' is in an error state."});
        QCOMPARE(task->status(), JobTaskStatus::Ready);
        QVERIFY(harness.completions.isEmpty());
    } else {
        QCOMPARE(task->status(), JobTaskStatus::Completed);
        QCOMPARE(harness.completions.size(), 1);
    }
}

void TestBatchQueueManager::reportsOutcomeAfterSettingStatus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line"); // the command line, or what the native action or resolver gives
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<bool>("isSuccess");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");

    const QString exitFailure = QStringLiteral("The operation couldn’t be completed. (ShellCommandError error 1.)");
    QTest::newRow("shell success")
        << "shell" << "printf done" << JobTaskStatus::Completed << true << "done"
        << QStringList{"[INFO] Starting queued execution: printf done", "[INFO] done",
                       "[INFO] Queued command completed successfully."};
    // The log shows the display form; the child gets the line itself, as its output proves.
    QTest::newRow("shell with display form")
        << "shellMasked" << "printf s3cret" << JobTaskStatus::Completed << true << "s3cret"
        << QStringList{"[INFO] Starting queued execution: printf ••••••", "[INFO] s3cret",
                       "[INFO] Queued command completed successfully."};
    QTest::newRow("shell prints nothing")
        << "shell" << "true" << JobTaskStatus::Completed << true << ""
        << QStringList{"[INFO] Starting queued execution: true", "[INFO] Queued command completed successfully."};
    QTest::newRow("shell exits non-zero")
        << "shell" << "printf partial; exit 3" << JobTaskStatus::Error << false << exitFailure
        << QStringList{"[INFO] Starting queued execution: printf partial; exit 3", "[INFO] partial",
                       "[ERROR] Queued command failed: " + exitFailure};
    QTest::newRow("resolver fails")
        << "resolverFails" << "Subtitle file (SRT) is missing." << JobTaskStatus::Error << false
        << "Subtitle file (SRT) is missing."
        << QStringList{"[ERROR] Command resolution failed: Subtitle file (SRT) is missing."};
    QTest::newRow("native action returns")
        << "nativeReturns" << "{\"cs_summary\":\"ok\"}" << JobTaskStatus::Completed << true
        << "{\"cs_summary\":\"ok\"}"
        << QStringList{"[INFO] Starting queued execution: [Native Action]",
                       "[INFO] Queued native action completed successfully."};
    QTest::newRow("native action throws")
        << "nativeThrows" << "No default YouTube channel selected in settings." << JobTaskStatus::Error << false
        << "No default YouTube channel selected in settings."
        << QStringList{"[INFO] Starting queued execution: [Native Action]",
                       "[ERROR] Queued native action failed: No default YouTube channel selected in settings."};
}

void TestBatchQueueManager::reportsOutcomeAfterSettingStatus()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(JobTaskStatus, status);
    QFETCH(bool, isSuccess);
    QFETCH(QString, text);
    QFETCH(QStringList, log);

    Harness harness;
    const auto task = harness.task(QStringLiteral("Step"));
    const auto error = [](const QString &message) { return DomainError(QStringLiteral("Test"), 1, message); };
    if (kind == QStringLiteral("shell")) {
        harness.queue.enqueue(harness.shell(task, line));
    } else if (kind == QStringLiteral("shellMasked")) {
        QueuedCommand command = harness.shell(task, line);
        command.setDisplayForm([](QString commandLine) {
            return commandLine.replace(QStringLiteral("s3cret"), QStringLiteral("••••••"));
        });
        harness.queue.enqueue(command);
    } else if (kind == QStringLiteral("resolverFails")) {
        harness.queue.enqueue(QueuedCommand::resolved(
            task, harness.logger, std::nullopt, std::nullopt, [&] () -> QString { throw error(line); },
            harness.recordCompletion(task)));
    } else {
        const bool throws = kind == QStringLiteral("nativeThrows");
        harness.queue.enqueue(QueuedCommand::native(
            task, harness.logger,
            [=](const CancellationToken &) -> QCoro::Task<QString> {
                if (throws)
                    throw error(line);
                co_return line;
            },
            harness.recordCompletion(task)));
    }

    QTRY_COMPARE(harness.completions.size(), 1);
    const Completion completion = harness.completions.constFirst();
    QCOMPARE(completion.statusAtCall, status);
    QCOMPARE(completion.isSuccess, isSuccess);
    QCOMPARE(completion.text, text);
    QVERIFY(completion.wasCurrentCommand);
    QTRY_VERIFY(harness.isIdle());
    QVERIFY(!harness.queue.currentTask());
    QCOMPARE(task->status(), status);
    QTRY_COMPARE(harness.lines, log);
}

void TestBatchQueueManager::completionEndsBeforeTheNextCommand()
{
    Harness harness;
    const auto first = harness.task(QStringLiteral("First"));
    const auto second = harness.task(QStringLiteral("Second"));
    AsyncWakeup reportMayEnd;
    JobTaskStatus secondWhenReportEnded = JobTaskStatus::Pending;
    harness.queue.enqueue(QueuedCommand::resolved(
        first, harness.logger, std::nullopt, std::nullopt, [] { return QStringLiteral("printf one"); },
        [&](CommandResult result) -> QCoro::Task<> {
            harness.recordNow(*first, result);
            // As a critical failure would: the very next command has to wait.
            harness.queue.setPaused(true);
            co_await reportMayEnd.wait();
            secondWhenReportEnded = second->status();
        }));
    harness.queue.enqueue(harness.shell(second, QStringLiteral("printf two")));

    // While the report waits, the first command is still the current one: a queue that went on as soon as
    // the report suspended would have let it go.
    QTRY_COMPARE(harness.completions.size(), 1);
    QCOMPARE(harness.completions[0].statusAtCall, JobTaskStatus::Completed);
    QVERIFY(harness.completions[0].wasCurrentCommand);
    QVERIFY(harness.queue.currentCommand() && harness.queue.currentCommand()->task() == first);

    // Once it ends, the consumer takes the second command and holds it, all in one go.
    reportMayEnd.wake();
    QTRY_VERIFY(!harness.queue.currentCommand());
    QCOMPARE(secondWhenReportEnded, JobTaskStatus::Ready);
    QCOMPARE(second->status(), JobTaskStatus::Ready);
    // And it keeps holding it, look after look.
    QTest::qWait(twentyLooks);
    QCOMPARE(second->status(), JobTaskStatus::Ready);
    QCOMPARE(harness.resolutions, 0);

    harness.queue.setPaused(false);
    QTRY_COMPARE(second->status(), JobTaskStatus::Completed);
    QCOMPARE(harness.completions.size(), 2);
}

void TestBatchQueueManager::aCompletionThatThrowsIsLoggedAndTheQueueGoesOn()
{
    Harness harness;
    const auto throwing = harness.task(QStringLiteral("Throwing"));
    harness.queue.enqueue(QueuedCommand::resolved(
        throwing, harness.logger, std::nullopt, std::nullopt, [] { return QStringLiteral("printf one"); },
        [](CommandResult) -> QCoro::Task<> {
            throw DomainError(QStringLiteral("Test"), 7, QStringLiteral("The report broke."));
            co_return;
        }));

    QTRY_VERIFY(harness.lines.contains(QStringLiteral("[ERROR] The report broke.")));
    QTRY_VERIFY(harness.isIdle());
    QVERIFY(!harness.queue.currentTask());

    const auto next = harness.task(QStringLiteral("Next"));
    harness.queue.enqueue(harness.shell(next, QStringLiteral("printf two")));
    QTRY_COMPARE(next->status(), JobTaskStatus::Completed);
    QCOMPARE(harness.completions.size(), 1);
    QCOMPARE(harness.completions[0].text, QStringLiteral("two"));
}

void TestBatchQueueManager::stopEndsTheRunningCommandWithoutReport_data()
{
    QTest::addColumn<QString>("command"); // "shell" or how the native action meets the stop
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("shell, queue cleared") << "shell" << "clearQueue" << cancelledShell;
    QTest::newRow("shell, task cancelled") << "shell" << "cancel" << cancelledShell;
    QTest::newRow("native returns when stopped")
        << "Return" << "clearQueue" << "[INFO] Queued native action was cancelled.";
    QTest::newRow("native throws when stopped")
        << "Throw" << "clearQueue" << "[INFO] Queued native action was cancelled (caught error).";
    QTest::newRow("native throws when its task is cancelled")
        << "Throw" << "cancel" << "[INFO] Queued native action was cancelled (caught error).";
}

void TestBatchQueueManager::stopEndsTheRunningCommandWithoutReport()
{
    QFETCH(QString, command);
    QFETCH(QString, stop);
    QFETCH(QString, logLine);

    Harness harness;
    const auto task = harness.task(QStringLiteral("Long"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    FakeNativeAction action(command == QStringLiteral("Throw") ? FakeNativeAction::OnStop::Throw
                                                               : FakeNativeAction::OnStop::Return);
    qint64 group = 0;
    if (command == QStringLiteral("shell")) {
        harness.queue.enqueue(harness.shell(task, QStringLiteral("echo $$ > pid; sleep 30 && true"), folder.path()));
        QTRY_VERIFY((group = groupWrittenTo(pidFile)) > 0);
        QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));
    } else {
        harness.queue.enqueue(harness.native(task, action));
        QTRY_VERIFY(action.isRunning());
    }
    QCOMPARE(task->status(), JobTaskStatus::Processing);

    const auto next = harness.task(QStringLiteral("Next"));
    const std::shared_ptr<CancellationToken> stoppedUnit = harness.queue.currentTask();
    QVERIFY(stoppedUnit);
    if (stop == QStringLiteral("clearQueue")) {
        harness.queue.clearQueue();
    } else {
        // Cancelling one task leaves the rest of the queue to run. A native action that gives up at once
        // lets the next command start inside cancel(); the queue must then keep track of that one.
        harness.queue.enqueue(harness.shell(next, QStringLiteral("printf next")));
        harness.queue.cancel(*task);
    }
    QCOMPARE(task->status(), JobTaskStatus::Pending);
    QVERIFY(stoppedUnit->isCancelled());
    QVERIFY(harness.queue.currentTask() != stoppedUnit);

    QTRY_VERIFY(harness.lines.contains(logLine));
    QCOMPARE(task->status(), JobTaskStatus::Pending);
    if (command == QStringLiteral("shell"))
        QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::members(group).isEmpty(), 5000);
    else
        QVERIFY(action.sawStop());
    if (stop == QStringLiteral("cancel")) {
        QTRY_COMPARE(next->status(), JobTaskStatus::Completed);
        QCOMPARE(harness.completions.size(), 1);
        QCOMPARE(harness.completions[0].task, QStringLiteral("Next"));
        QVERIFY(harness.completions[0].wasCurrentCommand);
    } else {
        // The cancelled outcome was logged where a report would have been made, so none can follow.
        QVERIFY(harness.completions.isEmpty());
    }
    QTRY_VERIFY(harness.isIdle());
}

void TestBatchQueueManager::clearedTaskCanBeQueuedAgainWhileItsOldRunEnds()
{
    Harness harness;
    FakeNativeAction slowToStop(FakeNativeAction::OnStop::KeepRunning);
    const auto task = harness.occupy(slowToStop, QStringLiteral("Again"));
    QTRY_VERIFY(slowToStop.isRunning());

    harness.queue.clearQueue();
    QVERIFY(slowToStop.sawStop());
    QList<JobTaskStatus> statuses;
    connect(task.get(), &JobTask::statusChanged, this, [&] { statuses << task->status(); });

    harness.queue.enqueue(harness.shell(task, QStringLiteral("printf again")));
    QCOMPARE(task->status(), JobTaskStatus::Ready);
    QCOMPARE(harness.queue.pendingCommands().size(), 1);

    // The old run ends its own course first (back to "Pending"), then the new command runs.
    slowToStop.succeed(QStringLiteral("{}"));
    QTRY_COMPARE(task->status(), JobTaskStatus::Completed);
    QCOMPARE(statuses, (QList<JobTaskStatus>{JobTaskStatus::Ready, JobTaskStatus::Pending,
                                             JobTaskStatus::Processing, JobTaskStatus::Completed}));
    QCOMPARE(harness.completions.size(), 1);
    QCOMPARE(harness.completions[0].text, QStringLiteral("again"));
    QTRY_VERIFY(harness.lines.contains(QStringLiteral("[INFO] Queued command completed successfully.")));
    const qsizetype cancelled = harness.lines.indexOf(QStringLiteral("[INFO] Queued native action was cancelled."));
    QVERIFY(cancelled >= 0);
    QVERIFY(cancelled < harness.lines.indexOf(QStringLiteral("[INFO] Starting queued execution: printf again")));
}

void TestBatchQueueManager::queueGoingAwayStopsItsChild()
{
    auto harness = std::make_unique<Harness>();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto task = harness->task(QStringLiteral("Orphan"));
    harness->queue.enqueue(harness->shell(task, QStringLiteral("echo $$ > pid; sleep 30 && true"), folder.path()));
    qint64 group = 0;
    QTRY_VERIFY((group = groupWrittenTo(folder.filePath(QStringLiteral("pid")))) > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));

    harness.reset();
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::members(group).isEmpty(), 5000);
}

void TestBatchQueueManager::stubbornChildIsKilledBeforeTheNextCommand_data()
{
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("cancelledLine");
    QTest::newRow("shell command") << false << cancelledShell;
    // The action does nothing for its child but let go of its stream when it is stopped.
    QTest::newRow("native action that drops its child")
        << true << QStringLiteral("[INFO] Queued native action was cancelled.");
}

void TestBatchQueueManager::stubbornChildIsKilledBeforeTheNextCommand()
{
    QFETCH(bool, native);
    QFETCH(QString, cancelledLine);

    QStringList lines;
    ConsoleLogger logger([&lines](const QByteArray &line) { lines << QString::fromUtf8(line).mid(13).chopped(1); });
    BatchQueueManager queue(pausePollInterval);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Neither bash nor its sleep (which inherits the ignored signal) heeds the request to terminate, and
    // bash waits for sleep as a process of its own: a kill of the group's leader alone would leave it.
    const QString stubbornLine = QStringLiteral("echo $$ > pid; trap '' TERM; sleep 30 & wait");
    const auto stubborn = std::make_shared<JobTask>(QStringLiteral("Stubborn"));
    if (native) {
        const auto dropsItsChild = [&](const CancellationToken &stop) -> QCoro::Task<QString> {
            const ShellCommand child(QStringLiteral("/bin/bash"), QStringList() << QStringLiteral("-c") << stubbornLine,
                                     std::nullopt, QUrl::fromLocalFile(folder.path()), logger);
            ShellCommandStream stream = child.run();
            while (co_await stream.next(&stop)) {
            }
            co_return QStringLiteral("{}");
        };
        queue.enqueue(QueuedCommand::native(stubborn, logger, dropsItsChild, {}));
    } else {
        queue.enqueue(QueuedCommand::resolved(stubborn, logger, std::nullopt, folder.path(),
                                              [&] { return stubbornLine; }, {}));
    }
    qint64 group = 0;
    QTRY_VERIFY((group = groupWrittenTo(folder.filePath(QStringLiteral("pid")))) > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));

    // The next command's line is made as it starts, before its child: what is left of the group then
    // would run beside it.
    const auto next = std::make_shared<JobTask>(QStringLiteral("Next"));
    std::optional<QList<qint64>> leftWhenNextStarted;
    queue.enqueue(QueuedCommand::resolved(
        next, logger, std::nullopt, std::nullopt,
        [&] {
            leftWhenNextStarted = ProcessGroups::members(group);
            return QStringLiteral("printf next");
        },
        {}));

    queue.cancel(*stubborn);
    QTRY_COMPARE_WITH_TIMEOUT(next->status(), JobTaskStatus::Completed, 20000);
    QVERIFY(leftWhenNextStarted);
    QCOMPARE(*leftWhenNextStarted, QList<qint64>());
    QCOMPARE(stubborn->status(), JobTaskStatus::Pending);
    const QString nextStarted = QStringLiteral("[INFO] Starting queued execution: printf next");
    QTRY_VERIFY(lines.contains(nextStarted));
    const qsizetype stubbornEnded = lines.indexOf(cancelledLine);
    QVERIFY(stubbornEnded >= 0 && stubbornEnded < lines.indexOf(nextStarted));
}

// A task's processes end with it: a worker its command left running when it exited, one that heeds no request
// to terminate, is gone before the next command starts.
void TestBatchQueueManager::workersOfACompletedCommandEndBeforeTheNextCommand()
{
    Harness harness;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    const auto leaves = harness.task(QStringLiteral("Leaves a worker"));
    std::optional<QList<qint64>> leftWhenCompleted;
    harness.queue.enqueue(QueuedCommand::resolved(
        leaves, harness.logger, std::nullopt, folder.path(),
        // The worker ignores TERM from its first moment: a trap of its own could come after the request the
        // command's exit brings.
        [] { return QStringLiteral("echo $$ > pid; trap '' TERM; sleep 100 & exit 0"); },
        [&](CommandResult) -> QCoro::Task<> {
            leftWhenCompleted = ProcessGroups::members(groupWrittenTo(pidFile));
            co_return;
        }));
    const auto next = harness.task(QStringLiteral("Next"));
    std::optional<QList<qint64>> leftWhenNextStarted;
    harness.queue.enqueue(QueuedCommand::resolved(
        next, harness.logger, std::nullopt, std::nullopt,
        [&] {
            leftWhenNextStarted = ProcessGroups::members(groupWrittenTo(pidFile));
            return QStringLiteral("printf next");
        },
        {}));

    QTRY_COMPARE_WITH_TIMEOUT(next->status(), JobTaskStatus::Completed, 20000);
    QCOMPARE(leaves->status(), JobTaskStatus::Completed);
    QVERIFY(groupWrittenTo(pidFile) > 0);
    QVERIFY(leftWhenCompleted && !leftWhenCompleted->isEmpty());
    QVERIFY(leftWhenNextStarted);
    QCOMPARE(*leftWhenNextStarted, QList<qint64>());
}

// Quitting: from then on nothing starts, and a task asked to run is left as it was.
void TestBatchQueueManager::queueThatStoppedTakingCommandsTurnsThemAway()
{
    Harness harness;
    harness.queue.stopTakingCommands();
    const auto late = harness.task(QStringLiteral("Late"));
    late->setStatus(JobTaskStatus::Completed);
    harness.queue.enqueue(harness.shell(late, QStringLiteral("printf late")));

    QCOMPARE(late->status(), JobTaskStatus::Completed);
    QVERIFY(harness.queue.pendingCommands().isEmpty());
    QTest::qWait(twentyLooks);
    QVERIFY(harness.isIdle());
    QCOMPARE(harness.resolutions, 0);
    QVERIFY(harness.completions.isEmpty());
}

QTEST_GUILESS_MAIN(TestBatchQueueManager)
#include "tst_batchqueuemanager.moc"
