#include "support/FakeNativeAction.h"

#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <utility>

FakeNativeAction::FakeNativeAction(OnStop onStop)
    : m_onStop(onStop)
{
}

NativeAction FakeNativeAction::action()
{
    return [this](const CancellationToken &cancellation) { return run(cancellation); };
}

void FakeNativeAction::succeed(const QString &output)
{
    settle(CommandResult::success(output));
}

void FakeNativeAction::fail(const QString &message)
{
    settle(CommandResult::failure(std::make_exception_ptr(DomainError(QStringLiteral("FakeNativeAction"), 1, message))));
}

void FakeNativeAction::settle(CommandResult outcome)
{
    m_outcome = std::move(outcome);
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

QCoro::Task<QString> FakeNativeAction::run(const CancellationToken &cancellation)
{
    ++m_runs;
    m_isRunning = true;
    const QMetaObject::Connection watch = connect(&cancellation, &CancellationToken::cancelled, this, [this] {
        m_sawStop = true;
        if (m_onStop == OnStop::Return)
            succeed(QStringLiteral("{\"late\":true}"));
        else if (m_onStop == OnStop::Throw)
            fail(QStringLiteral("aborted"));
    });
    co_await Settled{*this};
    disconnect(watch);
    m_isRunning = false;
    const CommandResult outcome = *std::exchange(m_outcome, std::nullopt);
    if (!outcome.isSuccess())
        std::rethrow_exception(outcome.error());
    co_return outcome.value();
}
