#include "ClipsteadShared/Actions/ActionProcess.h"

#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadShared/Actions/ActionStoppedError.h"

QCoro::Task<QString> ActionProcess::output(const ShellCommand &command, const CancellationToken &cancellation)
{
    // Leaving this scope early ends the stream, which stops the program.
    ShellCommandStream stream = command.run();
    co_return co_await output(stream, cancellation);
}

QCoro::Task<QString> ActionProcess::output(ShellCommandStream &stream, const CancellationToken &cancellation)
{
    QString output;
    while (const std::optional<QString> chunk = co_await stream.next(&cancellation))
        output += *chunk;
    throwIfStopped(cancellation);
    co_return output;
}

void ActionProcess::throwIfStopped(const CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        throw ActionStoppedError();
}
