#pragma once

#include "ClipsteadCore/Engine/QueuedCommand.h"

#include <QObject>
#include <QString>

#include <coroutine>
#include <optional>

// A native action whose outcome the test decides, and which tells whether a stop reached it.
//
// Settling it resumes the waiting run at once, inside succeed() or fail(): the hardest case for the queue,
// as when a stop aborts a network reply and the reply finishes inside the abort call.
class FakeNativeAction : public QObject
{
    Q_OBJECT

public:
    // What the action does when its cancellation token fires: nothing (it runs on until the test
    // settles it), return at once, or throw at once (like an aborted network reply).
    enum class OnStop { KeepRunning, Return, Throw };

    explicit FakeNativeAction(OnStop onStop = OnStop::KeepRunning);

    // The function to queue; each run waits until it is settled.
    NativeAction action();

    bool isRunning() const { return m_isRunning; }
    int runs() const { return m_runs; }
    bool sawStop() const { return m_sawStop; }

    void succeed(const QString &output);
    // The run throws a DomainError with this message.
    void fail(const QString &message);

private:
    struct Settled
    {
        FakeNativeAction &action;
        bool await_ready() const noexcept { return action.m_outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { action.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<QString> run(const CancellationToken &cancellation);
    void settle(CommandResult outcome);

    OnStop m_onStop;
    std::optional<CommandResult> m_outcome;
    std::coroutine_handle<> m_waiter;
    bool m_isRunning = false;
    int m_runs = 0;
    bool m_sawStop = false;
};
