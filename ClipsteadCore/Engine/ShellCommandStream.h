#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class CancellationToken;
class ShellCommand;

// Everything one child process writes, standard output and standard error alike, as text chunks in the
// order it wrote them.
//
// The stream buffers without limit, so a fast child is never held up by a slow reader. It finishes after
// the child has exited with status 0 and fails with a ShellCommandError when the child cannot be started
// (at once) or exits otherwise (after its last chunk). Ending the stream early, by `cancel()`, by a
// cancelled read or by dropping it, discards what has not been read and hands the child's process group to
// the ProcessGroupReaper, which asks it to terminate and kills what is left of it after the grace; the
// queue's next command waits for it. Workers the child leaves in its group when it exits by itself are ended
// the same way. `stop()` also waits for the group to be gone. Should the application die without a chance to
// end it, the system kills a child started from the main thread at once, and the application's keeper (see
// ProcessGroupKeeper) ends the rest of its group.
//
// Every chunk is logged as it comes, save an end that could be the start of a secret: that waits for the
// next chunk, so the log can mask a secret the child wrote in two pieces. A child started before its turn
// can have its log held back: nothing is logged until `releaseLog()`, and nothing at all if that never comes.
class ShellCommandStream
{
public:
    // Launches `command`'s child; ShellCommand::run() is the usual way in.
    static ShellCommandStream start(const ShellCommand &command);

    ShellCommandStream(ShellCommandStream &&other) noexcept = default;
    ShellCommandStream &operator=(ShellCommandStream &&other) noexcept;
    ~ShellCommandStream();

    // The next chunk, or nothing once the stream has finished or ended. A cancellation of `cancellation`
    // (which must outlive the read) ends the stream, also while the read is waiting. Throws the stream's
    // ShellCommandError once, after the chunks that came before it.
    QCoro::Task<std::optional<QString>> next(const CancellationToken *cancellation = nullptr);

    // Ends the stream now (see above).
    void cancel();

    // Whether the child still runs: it has started and not yet exited, whether or not the stream has ended.
    bool isRunning() const;

    // Keeps what the child writes out of the log until `releaseLog()`, which logs it all at once and the
    // rest as it comes. Called before the event loop runs again after the start, it holds back everything.
    void holdLog();
    void releaseLog();

    // Ends the stream, workers the child left behind included, and completes once no process of the
    // child's group is left.
    QCoro::Task<> stop();

private:
    struct State;
    explicit ShellCommandStream(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
