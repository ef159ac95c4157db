// The execution queue's cost per command: 500 small shell commands through the queue, completions
// included, against the same 500 children spawned one after another with a bare QProcess.

#include "support/BenchReport.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int commandCount = 500;
constexpr int rounds = 5;
const QString commandLine = QStringLiteral("echo '{\"n\":1}'");
const QString expectedOutput = QStringLiteral("{\"n\":1}\n");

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

}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

    // Rounds alternate, so a machine that gets busier or quieter meanwhile weighs on both sides alike.
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; ++round) {
        baseline.push_back(BenchReport::measure(runBareProcesses));
        ours.push_back(BenchReport::measure(runThroughQueue));
    }
    BenchReport::print("queue_500_shell_commands", median(ours), median(baseline));
    return 0;
}
