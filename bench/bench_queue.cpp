// The execution queue's cost per command. 500 small shell commands through the queue, completions
// included, with the keeper of the children's groups told of each as in the application, against the same
// 500 children spawned one after another with a bare QProcess: dominated by starting processes. And 2000
// native actions that complete at once, through the queue, against awaiting the same actions and
// completions one after another in a plain loop: the queue's own bookkeeping.
//
// skip_999_after_failure: Run Job on a job of 1,000 tasks whose first task fails at once, with the job's view
// open: from the failure until the queue is idle and the log has taken its lines, against writing the same 999
// "Skipping task …" lines through the console logger alone, which is all a skipped task has to do.

#include "support/BenchAppState.h"
#include "support/BenchReport.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int commandCount = 500;
constexpr int actionCount = 2000;
constexpr int rounds = 5;
const QString commandLine = QStringLiteral("echo '{\"n\":1}'");
const QString expectedOutput = QStringLiteral("{\"n\":1}\n");
const QString actionOutput = QStringLiteral("{\"cs_done\":\"yes\"}");

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_queue: %s\n", what);
    std::exit(1);
}

void runThroughQueue()
{
    // The queue logs every line it runs and every chunk; a sink that drops them keeps the report readable
    // while the logging work itself is still done.
    ConsoleLogger logger([](const QByteArray &) {});
    BatchQueueManager queue;
    std::vector<std::shared_ptr<JobTask>> tasks;
    for (int i = 0; i < commandCount; ++i)
        tasks.push_back(std::make_shared<JobTask>(QStringLiteral("Task %1").arg(i)));

    QEventLoop loop;
    int completed = 0;
    const CommandCompletion onCompletion = [&](CommandResult result) -> QCoro::Task<> {
        if (!result.isSuccess() || result.value() != expectedOutput)
            fail("a queued command did not give the expected output");
        if (++completed == commandCount)
            loop.quit();
        co_return;
    };
    for (const auto &task : tasks) {
        queue.enqueue(QueuedCommand::resolved(task, logger, std::nullopt, std::nullopt,
                                              [] { return commandLine; }, onCompletion));
    }
    QTimer::singleShot(120000, &loop, [] { fail("the queue did not finish within two minutes"); });
    loop.exec();
}

QCoro::Task<QString> immediateAction(const CancellationToken &)
{
    co_return actionOutput;
}

QCoro::Task<> checkActionResult(const CommandResult &result)
{
    if (!result.isSuccess() || result.value() != actionOutput)
        fail("a native action did not give the expected output");
    co_return;
}

std::vector<std::shared_ptr<JobTask>> makeTasks(int count)
{
    std::vector<std::shared_ptr<JobTask>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(std::make_shared<JobTask>(QStringLiteral("Task %1").arg(i)));
    return tasks;
}

void runActionsThroughQueue(const std::vector<std::shared_ptr<JobTask>> &tasks)
{
    ConsoleLogger logger([](const QByteArray &) {});
    BatchQueueManager queue;

    QEventLoop loop;
    int completed = 0;
    const CommandCompletion onCompletion = [&](CommandResult result) -> QCoro::Task<> {
        co_await checkActionResult(result);
        if (++completed == int(tasks.size()))
            loop.quit();
    };
    for (const auto &task : tasks)
        queue.enqueue(QueuedCommand::native(task, logger, immediateAction, onCompletion));
    QTimer::singleShot(120000, &loop, [] { fail("the queue did not finish within two minutes"); });
    loop.exec();
}

// The same actions and completions awaited one after another, with what the queue does around each that
// anyone can see: the task's statuses and the two lines of the log.
void awaitActionsInALoop(const std::vector<std::shared_ptr<JobTask>> &tasks)
{
    ConsoleLogger logger([](const QByteArray &) {});
    const auto runAll = [&]() -> QCoro::Task<> {
        const CancellationToken cancellation;
        for (const auto &task : tasks) {
            task->setStatus(JobTaskStatus::Processing);
            logger.info(QStringLiteral("Starting queued execution: [Native Action]"));
            const CommandResult result = CommandResult::success(co_await immediateAction(cancellation));
            logger.info(QStringLiteral("Queued native action completed successfully."));
            task->setStatus(JobTaskStatus::Completed);
            co_await checkActionResult(result);
        }
    };
    QCoro::waitFor(runAll());
    // The log applies its lines from the event loop, as it does while the queue runs.
    QCoreApplication::sendPostedEvents();
}

void runBareProcesses()
{
    for (int i = 0; i < commandCount; ++i) {
        QProcess process;
        process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), commandLine});
        if (!process.waitForFinished(-1) || QString::fromUtf8(process.readAllStandardOutput()) != expectedOutput)
            fail("a bare child did not give the expected output");
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct RoundTimes
{
    double ours = 0;
    double baseline = 0;
};

// Prints the medians of `rounds` rounds, each of which measures the baseline and then ours once: rounds
// alternate, so a machine that gets busier or quieter meanwhile weighs on both sides alike.
void report(const char *name, const std::function<RoundTimes()> &round)
{
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int i = 0; i < rounds; ++i) {
        const RoundTimes times = round();
        ours.push_back(times.ours);
        baseline.push_back(times.baseline);
    }
    BenchReport::print(name, median(ours), median(baseline));
}

constexpr int jobTaskCount = 1000;
const QString skippedJobName = QStringLiteral("Main Video Job");

QString skipLine(const JobTask &task)
{
    return QStringLiteral("Skipping task '%1' because the parent job '%2' is in an error state.")
        .arg(task.name(), skippedJobName);
}

// Standard output sent nowhere while it lives: the shared log writes every line there, for ours and the
// baseline alike, and the report must stay readable.
class SilencedStandardOutput
{
public:
    SilencedStandardOutput()
    {
        std::fflush(stdout);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved < 0 || nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0)
            fail("cannot silence standard output");
        ::close(nowhere);
    }
    ~SilencedStandardOutput()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    SilencedStandardOutput(const SilencedStandardOutput &) = delete;
    SilencedStandardOutput &operator=(const SilencedStandardOutput &) = delete;

private:
    const int m_saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
};

// Runs the event loop until `done` holds, or gives up after two minutes.
template<typename Condition>
void settle(Condition done, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (clock.elapsed() > 120000)
            fail(what);
    }
}

void skip999AfterFailure()
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-queue-XXXXXX"));
    GeminiAPI gemini;
    BenchAppState bench(folder.path(), gemini);
    bench.defaults.set(QStringLiteral("shadowFolderPath"), folder.filePath(QStringLiteral("shadow")));
    const ArtworkManager artwork(folder.filePath(QStringLiteral("artwork")));
    BatchQueueManager &queue = BatchQueueManager::shared();
    ConsoleLogger &log = ConsoleLogger::shared();

    // A job as the catalogue makes them, behind a first task that fails at once.
    const auto project = std::make_shared<Project>(QStringLiteral("Project"), QUuid::createUuid());
    const auto job = std::make_shared<Job>(skippedJobName, QUuid::createUuid());
    const QList<TaskTemplate> &templates = TaskTemplate::allTemplates();
    QList<std::shared_ptr<JobTask>> tasks;
    tasks << std::make_shared<JobTask>(QStringLiteral("Fails at once"));
    tasks.last()->setCommandTemplate(QStringLiteral("exit 1"));
    for (int t = 1; t < jobTaskCount; ++t)
        tasks << templates[t % templates.size()].makeTask();
    for (const auto &task : std::as_const(tasks))
        task->setParentJob(job);
    job->setTasks(tasks);
    project->appendJob(job);
    bench.appState.setRootItems({AnyHierarchyItem(project)});
    bench.appState.saveProject(*project);
    QStringList lines;
    for (qsizetype t = 1; t < tasks.size(); ++t)
        lines << skipLine(*tasks[t]);

    // The job's view, with the last task's pane open.
    JobDetailView view(bench.appState, bench.defaults, artwork);
    view.setJob(project, job);
    view.setSelectedTaskID(tasks.last()->id());
    view.resize(1100, 720);
    view.show();

    // The clock starts when the first task's child has failed and the queue marks it so.
    QElapsedTimer sinceFailure;
    QObject::connect(tasks.first().get(), &JobTask::statusChanged, &view, [&] {
        if (tasks.first()->status() == JobTaskStatus::Error)
            sinceFailure.start();
    });
    int appliedLines = 0;
    QObject::connect(&log, &ConsoleLogger::logMessagesChanged, &view, [&appliedLines] { ++appliedLines; });
    // The log takes its lines from the event loop: every line still on its way is applied now.
    const auto applyLoggedLines = [&log] { QCoreApplication::sendPostedEvents(&log, QEvent::MetaCall); };

    report("skip_999_after_failure", [&] {
        const SilencedStandardOutput silenced;
        applyLoggedLines();
        const int appliedBefore = appliedLines;
        const double baseline = BenchReport::measure([&] {
            for (const QString &line : std::as_const(lines))
                log.info(line);
            applyLoggedLines();
        });
        if (appliedLines - appliedBefore != lines.size())
            fail("the log did not take the baseline's lines");

        sinceFailure.invalidate();
        view.runJob();
        settle([&] { return sinceFailure.isValid() && !queue.currentCommand() && queue.pendingCommands().isEmpty(); },
               "the job did not end");
        applyLoggedLines();
        const double ours = double(sinceFailure.nsecsElapsed()) / 1e6;

        if (job->statusValue() != u"Error" || !log.logMessages().endsWith(lines.last() + u'\n'))
            fail("the job did not fail and skip its later tasks");
        if (std::any_of(tasks.cbegin() + 1, tasks.cend(),
                        [](const auto &task) { return task->status() != JobTaskStatus::Ready; }))
            fail("a task after the failure did not keep its status");
        return RoundTimes{ours, baseline};
    });
}

}

int main(int argc, char **argv)
{
    // The job's view is made without a screen; no Secret Service answers, so the user's keyring is never asked.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication application(argc, argv);
    QString keeperError;
    auto keeper = ProcessGroupKeeper::start(QStringLiteral(CLIPSTEAD_KEEPER), -1, keeperError);
    if (!keeper)
        fail(qPrintable(QStringLiteral("cannot start the keeper: ") + keeperError));
    ProcessGroupReaper::shared().keepWith(std::move(keeper));

    report("queue_500_shell_commands", [] {
        const double baseline = BenchReport::measure(runBareProcesses);
        return RoundTimes{BenchReport::measure(runThroughQueue), baseline};
    });
    report("queue_2000_native_actions", [] {
        // Tasks are made outside the measured runs.
        const std::vector<std::shared_ptr<JobTask>> looped = makeTasks(actionCount);
        const std::vector<std::shared_ptr<JobTask>> queued = makeTasks(actionCount);
        const double baseline = BenchReport::measure([&looped] { awaitActionsInALoop(looped); });
        return RoundTimes{BenchReport::measure([&queued] { runActionsThroughQueue(queued); }), baseline};
    });
    skip999AfterFailure();
    return 0;
}
