// The execution queue's cost per command. 500 small shell commands through the queue, completions
// included, against the same 500 children spawned one after another with a bare QProcess: dominated by
// starting processes. And 2000 native actions that complete at once, through the queue, against awaiting
// the same actions and completions one after another in a plain loop: the queue's own bookkeeping.

#include "support/BenchReport.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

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

}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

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
    return 0;
}
