#pragma once

#include "ClipsteadCore/Engine/QueuedCommand.h"
#include "ClipsteadCore/Foundation/AsyncWakeup.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class CancellationToken;
class JobTask;

// The one place where tasks run: commands wait in arrival order and run one at a time, each moving its
// task through its statuses and reporting to its completion before the next one is looked at.
//
// Arrivals travel through an unbounded channel to a single consumer on the main thread, but the pending
// list decides: a command that has left the pending list by the time the channel delivers it is dropped
// without a trace. All operations run on the main thread.
class BatchQueueManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool hasError READ hasError WRITE setHasError NOTIFY hasErrorChanged)

public:
    // Starts the consumer, which runs for the life of the queue. While the queue is paused, the consumer
    // looks again every `pausePollInterval`. A stopped command's children, a native action's included, are
    // ended by the ProcessGroupReaper; the next command starts only once none of them is left.
    explicit BatchQueueManager(std::chrono::milliseconds pausePollInterval = std::chrono::milliseconds(500),
                               QObject *parent = nullptr);
    ~BatchQueueManager() override;

    static BatchQueueManager &shared();

    // Commands waiting to run, in the order they were accepted.
    const QList<QueuedCommand> &pendingCommands() const { return m_pendingCommands; }
    // The command being executed.
    const std::optional<QueuedCommand> &currentCommand() const { return m_currentCommand; }
    // While set, the consumer holds the command it has taken and looks again every pause-poll interval.
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool isPaused);
    // Set together with the pause by a critical task failure; cleared only with the queue.
    bool hasError() const { return m_hasError; }
    void setHasError(bool hasError);
    // Whether a command of the task waits or runs.
    bool holds(const JobTask &task) const;
    // The stop request of the unit that executes the current command; null between commands.
    const std::shared_ptr<CancellationToken> &currentTask() const { return m_currentTask; }

    // Accepts the command unless its task is already pending or running, or the queue has stopped taking
    // commands, and then marks the task "Ready". The caller learns nothing either way.
    void enqueue(const QueuedCommand &command);
    // For quitting: from now on every command is turned away, its task left as it is. Final.
    void stopTakingCommands() { m_takesCommands = false; }
    // Takes the task's commands off the pending list; no status changes and a running command goes on.
    void removePendingCommands(const JobTask &task);
    // Sends every pending and the running task back to "Pending", stops the running command and unpauses.
    void clearQueue();
    // Takes the task's commands off the pending list, sends it back to "Pending" and stops it if it runs.
    void cancel(JobTask &task);

    // Runs one command, completion included, if it is still pending; `cancellation` stops it. Only the
    // consumer calls this.
    QCoro::Task<> execute(QueuedCommand command, const CancellationToken &cancellation);

signals:
    void pendingCommandsChanged();
    void currentCommandChanged();
    void isPausedChanged();
    void hasErrorChanged();
    void currentTaskChanged();

private:
    QCoro::Task<> processQueue();
    void setCurrentCommand(std::optional<QueuedCommand> command);
    void setCurrentTask(std::shared_ptr<CancellationToken> token);
    // Stops the current unit and sends its task back to "Pending", then forgets the unit and its command,
    // unless the unit ended and the consumer moved on inside the stop.
    void stopCurrentCommand();

    QList<QueuedCommand> m_pendingCommands;
    std::optional<QueuedCommand> m_currentCommand;
    bool m_isPaused = false;
    bool m_hasError = false;
    std::shared_ptr<CancellationToken> m_currentTask;

    std::deque<QueuedCommand> m_channel;
    AsyncWakeup m_commandArrived;
    bool m_isShuttingDown = false;
    bool m_takesCommands = true;
    const std::chrono::milliseconds m_pausePollInterval;
    // Declared last: the consumer starts in the constructor and reads everything above.
    QCoro::Task<> m_consumer;
};
