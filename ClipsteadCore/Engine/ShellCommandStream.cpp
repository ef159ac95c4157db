#include "ClipsteadCore/Engine/ShellCommandStream.h"

#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/ShellCommandError.h"
#include "ClipsteadCore/Foundation/AsyncWakeup.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/Utf8StreamDecoder.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QPointer>
#include <QProcess>
#include <QScopeGuard>

#include <deque>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

struct ShellCommandStream::State
{
    enum class Phase { running, finished, failed, ended };

    QString command;
    // The child may outlive whoever started it, and keep writing.
    QPointer<ConsoleLogger> logger;
    // Owned by itself: it deletes itself once the child has exited, never while the child runs, since
    // destroying a running QProcess would kill the child and wait for it.
    QPointer<QProcess> process;
    // The child's process group, which it leads; 0 when it did not start.
    qint64 group = 0;
    // Both outputs share one pipe, so one decoder sees every byte in order.
    Utf8StreamDecoder decoder;
    // Text read but not yet logged: an end that could be the start of a secret, or everything while the
    // log is held.
    QString unlogged;
    bool logHeld = false;
    bool outputEnded = false;
    std::deque<QString> chunks;
    Phase phase = Phase::running;
    std::optional<ShellCommandError> failure;
    AsyncWakeup wakeup;
    // Receives cancellation requests in the reader's thread.
    QObject receiver;

    void receive(const QString &text)
    {
        if (text.isEmpty())
            return;
        log(text);
        if (phase != Phase::running)
            return;
        chunks.push_back(text);
        wakeup.wake();
    }

    // Logs `text` after what was held back, holding back in turn an end that may continue as a secret.
    void log(const QString &text)
    {
        if (!logger)
            return;
        if (logHeld) {
            unlogged += text;
            return;
        }
        const QString pending = ConsoleLogger::masked(unlogged + text);
        const qsizetype held = ConsoleLogger::secretStartLength(pending);
        unlogged = pending.right(held);
        if (held < pending.size())
            logger->info(pending.chopped(held));
    }

    // Logs what is left once the child has written its last.
    void logRest()
    {
        if (logger && !logHeld && !unlogged.isEmpty())
            logger->info(std::exchange(unlogged, QString()));
    }

    void exited(int exitCode, QProcess::ExitStatus exitStatus)
    {
        receive(decoder.decode(process->readAllStandardOutput()));
        receive(decoder.finish());
        outputEnded = true;
        logRest();
        if (phase != Phase::running)
            return;
        // A child ended by a signal counts as failed even though its exit code may read 0; the code then
        // holds the signal's number.
        if (exitStatus == QProcess::CrashExit || exitCode != 0) {
            failure = ShellCommandError::executionFailed(command, exitCode);
            phase = Phase::failed;
        } else {
            phase = Phase::finished;
        }
        wakeup.wake();
    }

    void failedToStart(const QString &launchError)
    {
        if (phase != Phase::running)
            return;
        failure = ShellCommandError::commandNotFound(launchError);
        phase = Phase::failed;
        wakeup.wake();
    }

    void end()
    {
        if (phase == Phase::ended)
            return;
        phase = Phase::ended;
        chunks.clear();
        failure.reset();
        // The child leads its own process group, so the workers a shell forked for a compound command line
        // end with it instead of running on as orphans. Once the child has exited, this asks nothing more: the
        // reaper is ending what it left already, or has forgotten the group.
        ProcessGroupReaper::shared().end(group);
    }
};

ShellCommandStream ShellCommandStream::start(const ShellCommand &command)
{
    auto state = std::make_shared<State>();
    state->command = command.command();
    state->logger = &command.logger();

    auto *process = new QProcess;
    state->process = process;
    if (command.currentDirectoryURL())
        process->setWorkingDirectory(command.currentDirectoryURL()->toLocalFile());
    if (command.environment()) {
        QProcessEnvironment environment;
        for (auto it = command.environment()->cbegin(); it != command.environment()->cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
    }
    if (command.command().startsWith(u'/')) {
        process->setProgram(command.command());
        process->setArguments(command.arguments());
    } else {
        process->setProgram(QStringLiteral("/usr/bin/env"));
        process->setArguments(QStringList(command.command()) + command.arguments());
    }
    // Merged, the two outputs keep the order in which the child wrote them.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A child in its own process group is stopped by the terminal if it reads from it (or changes its
    // settings, as ffmpeg does when its input is a terminal), so it reads nothing instead.
    process->setStandardInputFile(QProcess::nullDevice());
    // A child started from the main thread is killed if the application dies without a word (a SIGKILL leaves
    // no chance to end it): the kernel ties this to the thread that starts the child, which for the main
    // thread lives as long as the application. Should the application have died before the child got here,
    // the child's parent is another process already.
    const pid_t parent = ::getpid();
    const bool diesWithParent = ::gettid() == parent;
    process->setChildProcessModifier([parent, diesWithParent] {
        ::setpgid(0, 0);
        if (diesWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::raise(SIGKILL);
        }
    });

    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [state] { state->receive(state->decoder.decode(state->process->readAllStandardOutput())); });
    QObject::connect(process, &QProcess::finished, process, [state, process](int exitCode, QProcess::ExitStatus status) {
        ProcessGroupReaper::shared().exited(state->group);
        state->exited(exitCode, status);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [state, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        state->failedToStart(process->errorString());
        process->deleteLater();
    });

    process->start();
    // Also made the group leader from this side, so a stop that comes before the child has run its own
    // setpgid still finds the group.
    if (const qint64 pid = process->processId(); pid > 0) {
        ::setpgid(pid_t(pid), pid_t(pid));
        state->group = pid;
        ProcessGroupReaper::shared().started(pid);
    }

    return ShellCommandStream(std::move(state));
}

ShellCommandStream::ShellCommandStream(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ShellCommandStream &ShellCommandStream::operator=(ShellCommandStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ShellCommandStream::~ShellCommandStream()
{
    cancel();
}

void ShellCommandStream::cancel()
{
    if (m_state)
        m_state->end();
}

bool ShellCommandStream::isRunning() const
{
    return m_state && m_state->process && m_state->process->state() != QProcess::NotRunning;
}

void ShellCommandStream::holdLog()
{
    if (m_state)
        m_state->logHeld = true;
}

void ShellCommandStream::releaseLog()
{
    if (!m_state || !m_state->logHeld)
        return;
    m_state->logHeld = false;
    m_state->log(QString());
    if (m_state->outputEnded)
        m_state->logRest();
}

QCoro::Task<> ShellCommandStream::stop()
{
    // Held by the stop itself, as by a read.
    const std::shared_ptr<State> state = m_state;
    if (!state)
        co_return;
    state->end();
    // Also after the child has exited by itself: the reaper is ending the workers it left in its group.
    co_await ProcessGroupReaper::shared().whenGone(state->group);
}

QCoro::Task<std::optional<QString>> ShellCommandStream::next(const CancellationToken *cancellation)
{
    // Held by the read itself, so the state outlives a suspension whatever happens to this handle.
    const std::shared_ptr<State> state = m_state;
    if (!state)
        co_return std::nullopt;

    QMetaObject::Connection cancellationWatch;
    if (cancellation) {
        cancellationWatch = QObject::connect(cancellation, &CancellationToken::cancelled, &state->receiver,
                                             [state] { state->wakeup.wake(); });
    }
    const auto unwatch = qScopeGuard([&cancellationWatch] { QObject::disconnect(cancellationWatch); });

    for (;;) {
        if (cancellation && cancellation->isCancelled())
            state->end();
        if (!state->chunks.empty()) {
            QString chunk = std::move(state->chunks.front());
            state->chunks.pop_front();
            co_return chunk;
        }
        switch (state->phase) {
        case State::Phase::running:
            break;
        case State::Phase::finished:
        case State::Phase::ended:
            co_return std::nullopt;
        case State::Phase::failed: {
            // Reported once; the child has already exited, so there is nothing left to stop.
            const ShellCommandError failure = *std::exchange(state->failure, std::nullopt);
            state->phase = State::Phase::ended;
            throw failure;
        }
        }
        co_await state->wakeup.wait();
    }
}
