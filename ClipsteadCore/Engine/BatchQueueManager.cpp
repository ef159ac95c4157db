#include "ClipsteadCore/Engine/BatchQueueManager.h"

#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

bool sameTask(const QueuedCommand &command, const JobTask &task)
{
    return command.task()->id() == task.id();
}

// What the log says about the end of a command, for each kind of command.
struct OutcomeTexts
{
    QLatin1StringView succeeded;
    QLatin1StringView failed; // followed by the error's description
    QLatin1StringView cancelled;
    QLatin1StringView cancelledAfterError;
};

constexpr OutcomeTexts nativeActionTexts{
    QLatin1StringView("Queued native action completed successfully."),
    QLatin1StringView("Queued native action failed: "),
    QLatin1StringView("Queued native action was cancelled."),
    QLatin1StringView("Queued native action was cancelled (caught error)."),
};

constexpr OutcomeTexts shellCommandTexts{
    QLatin1StringView("Queued command completed successfully."),
    QLatin1StringView("Queued command failed: "),
    QLatin1StringView("Queued command was cancelled."),
    QLatin1StringView("Queued command was cancelled (caught error)."),
};

QCoro::Task<CommandResult> runNativeAction(const QueuedCommand &command, const CancellationToken &cancellation)
{
    std::exception_ptr failure;
    try {
        co_return CommandResult::success(co_await command.nativeAction()(cancellation));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return CommandResult::failure(failure);
}

// Runs the line through bash and gathers everything it prints; a failed command's output is not its result.
QCoro::Task<CommandResult> runShellCommand(const QueuedCommand &command, const QString &commandLine,
                                           const CancellationToken &cancellation)
{
    std::optional<QUrl> workingDirectory;
    if (command.workingDirectory())
        workingDirectory = QUrl::fromLocalFile(*command.workingDirectory());
    const ShellCommand shell(QStringLiteral("/bin/bash"), QStringList() << QStringLiteral("-c") << commandLine,
                             command.environment(), workingDirectory, command.logger());

    QString output;
    std::exception_ptr failure;
    ShellCommandStream stream = shell.run();
    try {
        while (const std::optional<QString> chunk = co_await stream.next(&cancellation)) {
            output += *chunk;
            if (cancellation.isCancelled())
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // One command at a time holds for its workers too: none of them may run beside the next command.
    if (cancellation.isCancelled())
        co_await stream.stop();
    co_return failure ? CommandResult::failure(failure) : CommandResult::success(output);
}

}

BatchQueueManager::BatchQueueManager(std::chrono::milliseconds pausePollInterval, QObject *parent)
    : QObject(parent)
    , m_pausePollInterval(pausePollInterval)
    , m_consumer(processQueue())
{
}

BatchQueueManager::~BatchQueueManager()
{
    m_isShuttingDown = true;
    if (m_currentTask)
        m_currentTask->cancel();
    // A consumer waiting for a command sees the shutdown now and ends; one inside a command finds the
    // queue gone when it resumes.
    m_commandArrived.resumeNow();
}

BatchQueueManager &BatchQueueManager::shared()
{
    static BatchQueueManager *const queue = new BatchQueueManager;
    return *queue;
}

void BatchQueueManager::setPaused(bool isPaused)
{
    if (m_isPaused == isPaused)
        return;
    m_isPaused = isPaused;
    emit isPausedChanged();
}

void BatchQueueManager::setHasError(bool hasError)
{
    if (m_hasError == hasError)
        return;
    m_hasError = hasError;
    emit hasErrorChanged();
}

void BatchQueueManager::setCurrentCommand(std::optional<QueuedCommand> command)
{
    m_currentCommand = std::move(command);
    emit currentCommandChanged();
}

void BatchQueueManager::setCurrentTask(std::shared_ptr<CancellationToken> token)
{
    if (m_currentTask == token)
        return;
    m_currentTask = std::move(token);
    emit currentTaskChanged();
}

bool BatchQueueManager::holds(const JobTask &task) const
{
    return (m_currentCommand && sameTask(*m_currentCommand, task))
           || std::any_of(m_pendingCommands.cbegin(), m_pendingCommands.cend(),
                          [&task](const QueuedCommand &pending) { return sameTask(pending, task); });
}

void BatchQueueManager::enqueue(const QueuedCommand &command)
{
    if (!m_takesCommands || holds(*command.task()))
        return;
    command.task()->setStatus(JobTaskStatus::Ready);
    m_pendingCommands.append(command);
    emit pendingCommandsChanged();
    m_channel.push_back(command);
    m_commandArrived.wake();
}

void BatchQueueManager::removePendingCommands(const JobTask &task)
{
    m_pendingCommands.removeIf([&task](const QueuedCommand &pending) { return sameTask(pending, task); });
    emit pendingCommandsChanged();
}

void BatchQueueManager::clearQueue()
{
    for (const QueuedCommand &pending : std::as_const(m_pendingCommands))
        pending.task()->setStatus(JobTaskStatus::Pending);
    m_pendingCommands.clear();
    emit pendingCommandsChanged();
    setPaused(false);
    setHasError(false);
    stopCurrentCommand();
}

void BatchQueueManager::cancel(JobTask &task)
{
    removePendingCommands(task);
    task.setStatus(JobTaskStatus::Pending);
    if (m_currentCommand && sameTask(*m_currentCommand, task))
        stopCurrentCommand();
}

void BatchQueueManager::stopCurrentCommand()
{
    const std::optional<QUuid> stoppedCommand =
        m_currentCommand ? std::optional<QUuid>(m_currentCommand->id()) : std::nullopt;
    if (const std::shared_ptr<CancellationToken> token = m_currentTask) {
        token->cancel();
        // A unit that heeds the stop at once (a native action aborting its reply) may already have
        // finished inside cancel(), and the consumer moved on; what it left behind is not ours to touch.
        if (m_currentTask == token)
            setCurrentTask(nullptr);
    }
    if (m_currentCommand && m_currentCommand->id() == stoppedCommand) {
        m_currentCommand->task()->setStatus(JobTaskStatus::Pending);
        setCurrentCommand(std::nullopt);
    }
}

QCoro::Task<> BatchQueueManager::processQueue()
{
    const QPointer<BatchQueueManager> self(this);
    // After every suspension: the queue may be gone, or be going (a stop heeded at once can resume the
    // consumer inside the destructor), and then nothing more may start.
    const auto isGone = [&self, this] { return !self || m_isShuttingDown; };
    for (;;) {
        while (m_channel.empty()) {
            co_await m_commandArrived.wait();
            if (isGone())
                co_return;
        }
        QueuedCommand command = std::move(m_channel.front());
        m_channel.pop_front();

        // Tested only once a command has been taken, so a paused queue holds that command.
        while (m_isPaused) {
            co_await QCoro::sleepFor(m_pausePollInterval);
            if (isGone())
                co_return;
        }
        // One command at a time holds for children too: what a stopped command left to end, a native
        // action's dropped child among it, must be gone first.
        if (ProcessGroupReaper &reaper = ProcessGroupReaper::shared(); reaper.isEnding()) {
            co_await reaper.whenAllGone();
            if (isGone())
                co_return;
        }

        const auto unit = std::make_shared<CancellationToken>();
        setCurrentTask(unit);
        const QUuid commandId = command.id();
        ConsoleLogger &logger = command.logger();
        std::exception_ptr escaped;
        try {
            co_await execute(std::move(command), *unit);
        } catch (...) {
            // Only a completion that broke its promise not to throw gets here; the queue must go on.
            escaped = std::current_exception();
        }
        if (isGone())
            co_return;
        if (escaped) {
            logger.error(CommandResult::describe(escaped));
            if (m_currentCommand && m_currentCommand->id() == commandId)
                setCurrentCommand(std::nullopt);
        }
        setCurrentTask(nullptr);
    }
}

QCoro::Task<> BatchQueueManager::execute(QueuedCommand command, const CancellationToken &cancellation)
{
    const QPointer<BatchQueueManager> self(this);
    const auto position = std::find_if(m_pendingCommands.cbegin(), m_pendingCommands.cend(),
                                       [&command](const QueuedCommand &pending) { return pending.id() == command.id(); });
    // Removed after it was queued.
    if (position == m_pendingCommands.cend())
        co_return;
    m_pendingCommands.erase(position);
    emit pendingCommandsChanged();
    setCurrentCommand(command);

    ConsoleLogger &logger = command.logger();
    JobTask &task = *command.task();

    // Before the line is made: a job that failed has nothing for its later tasks to take over, and its
    // remaining tasks are skipped one after another in a row, so a skip does nothing but say so.
    if (const std::shared_ptr<Job> job = task.parentJob(); job && job->statusValue() == u"Error") {
        logger.info(QStringLiteral("Skipping task '%1' because the parent job '%2' is in an error state.")
                        .arg(task.name(), job->name()));
        setCurrentCommand(std::nullopt);
        co_return;
    }

    // Read once: the resolver makes the line, and what it stores on the way stays however the command ends.
    QString commandLine;
    std::exception_ptr resolutionError;
    try {
        commandLine = command.commandString();
    } catch (...) {
        resolutionError = std::current_exception();
    }
    if (resolutionError) {
        logger.error(QStringLiteral("Command resolution failed: ") + CommandResult::describe(resolutionError));
        task.setStatus(JobTaskStatus::Error);
        if (command.onCompletion()) {
            co_await command.onCompletion()(CommandResult::failure(resolutionError));
            if (!self)
                co_return;
        }
        setCurrentCommand(std::nullopt);
        co_return;
    }

    task.setStatus(JobTaskStatus::Processing);
    logger.info(QStringLiteral("Starting queued execution: ") + command.displayed(commandLine));

    const bool isNative = bool(command.nativeAction());
    std::optional<CommandResult> result;
    if (isNative)
        result = co_await runNativeAction(command, cancellation);
    else
        result = co_await runShellCommand(command, commandLine, cancellation);
    if (!self)
        co_return;

    const OutcomeTexts &texts = isNative ? nativeActionTexts : shellCommandTexts;
    if (cancellation.isCancelled()) {
        // Whatever it gave is dropped, and nobody is told.
        logger.info(result->isSuccess() ? texts.cancelled : texts.cancelledAfterError);
        task.setStatus(JobTaskStatus::Pending);
    } else {
        if (result->isSuccess()) {
            logger.info(texts.succeeded);
            task.setStatus(JobTaskStatus::Completed);
        } else {
            logger.error(texts.failed + result->errorDescription());
            task.setStatus(JobTaskStatus::Error);
        }
        if (command.onCompletion()) {
            co_await command.onCompletion()(std::move(*result));
            if (!self)
                co_return;
        }
    }
    setCurrentCommand(std::nullopt);
}
