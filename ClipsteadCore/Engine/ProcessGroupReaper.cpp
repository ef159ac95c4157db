#include "ClipsteadCore/Engine/ProcessGroupReaper.h"

#include "ClipsteadCore/Foundation/AsyncWakeup.h"

#include <QScopeGuard>

#include <algorithm>
#include <signal.h>

ProcessGroupReaper::System ProcessGroupReaper::thisSystem()
{
    return System{
        [](ProcessGroup::Followed &followed) { return ProcessGroup::hasRunningMember(followed); },
        [](qint64 group, int signal) { ::kill(-pid_t(group), signal); },
    };
}

ProcessGroupReaper::ProcessGroupReaper(System system, QObject *parent)
    : QObject(parent)
    , m_system(std::move(system))
{
    m_follow.setInterval(ProcessGroup::followInterval);
    connect(&m_follow, &QTimer::timeout, this, &ProcessGroupReaper::follow);
}

ProcessGroupReaper::~ProcessGroupReaper()
{
    m_groups.clear();
    // Each resumed waiter finds nothing being ended, completes, and takes itself off the list.
    for (AsyncWakeup *waiter : QList<AsyncWakeup *>(m_waiters))
        waiter->resumeNow();
}

ProcessGroupReaper &ProcessGroupReaper::shared()
{
    // Never destroyed: a stream dropped while the application's statics go still hands its group over.
    static ProcessGroupReaper *const reaper = new ProcessGroupReaper;
    return *reaper;
}

void ProcessGroupReaper::keepWith(std::unique_ptr<ProcessGroupKeeper> keeper)
{
    m_keeper = std::move(keeper);
    if (!m_keeper)
        return;
    for (auto group = m_groups.keyBegin(); group != m_groups.keyEnd(); ++group)
        m_keeper->keep(*group);
}

void ProcessGroupReaper::started(qint64 group)
{
    if (group <= 0 || m_groups.contains(group))
        return;
    // It leads its group, so the first look finds it without reading the process list.
    Group &known = m_groups[group];
    known.followed = {pid_t(group), {pid_t(group)}};
    if (m_keeper)
        m_keeper->keep(group);
}

void ProcessGroupReaper::exited(qint64 group)
{
    // Looked at now, while its number is still taken if anything of it runs: once the leader is reaped and the
    // rest has gone, the number is free for another group. What is left is ended now too, not whenever its
    // stream is let go: unfollowed until then, the group could empty and its number be given away meanwhile.
    end(group);
}

void ProcessGroupReaper::end(qint64 group)
{
    if (m_groups.contains(group) && stillRuns(group))
        beginEnding(group);
}

void ProcessGroupReaper::endAll()
{
    const QList<qint64> groups = m_groups.keys();
    for (const qint64 group : groups)
        end(group);
}

bool ProcessGroupReaper::isEnding(qint64 group) const
{
    const auto found = m_groups.constFind(group);
    return found != m_groups.cend() && found->ending;
}

bool ProcessGroupReaper::isEnding() const
{
    return std::any_of(m_groups.cbegin(), m_groups.cend(), [](const Group &group) { return group.ending; });
}

QCoro::Task<> ProcessGroupReaper::whenGone(qint64 group)
{
    return waitUntil([this, group] { return !isEnding(group); }, QDeadlineTimer(QDeadlineTimer::Forever));
}

QCoro::Task<> ProcessGroupReaper::whenAllGone(QDeadlineTimer deadline)
{
    return waitUntil([this] { return !isEnding(); }, deadline);
}

QCoro::Task<> ProcessGroupReaper::waitUntil(std::function<bool()> isDone, QDeadlineTimer deadline)
{
    AsyncWakeup wakeup;
    m_waiters.append(&wakeup);
    const auto unlist = qScopeGuard([this, &wakeup] { m_waiters.removeOne(&wakeup); });
    bool hasTimedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &limit, [&wakeup, &hasTimedOut] {
        hasTimedOut = true;
        wakeup.wake();
    });
    if (!deadline.isForever())
        limit.start(std::chrono::milliseconds(deadline.remainingTime()));
    while (!isDone() && !hasTimedOut)
        co_await wakeup.wait();
}

bool ProcessGroupReaper::stillRuns(qint64 group)
{
    if (m_system.hasRunningMember(m_groups[group].followed))
        return true;
    forget(group);
    return false;
}

void ProcessGroupReaper::beginEnding(qint64 group)
{
    Group &ending = m_groups[group];
    if (ending.ending)
        return;
    m_system.signal(group, SIGTERM);
    ending.ending = true;
    ending.killTime = QDeadlineTimer(terminationGrace);
    if (!m_follow.isActive())
        m_follow.start();
}

void ProcessGroupReaper::forget(qint64 group)
{
    const bool wasEnding = isEnding(group);
    m_groups.remove(group);
    if (m_keeper)
        m_keeper->release(group);
    if (!wasEnding)
        return;
    for (AsyncWakeup *waiter : std::as_const(m_waiters))
        waiter->wake();
}

void ProcessGroupReaper::follow()
{
    const QList<qint64> groups = m_groups.keys();
    for (const qint64 group : groups) {
        if (!isEnding(group) || !stillRuns(group))
            continue;
        // A process that ignores the request to terminate cannot ignore this.
        Group &ending = m_groups[group];
        if (!ending.killed && ending.killTime.hasExpired()) {
            m_system.signal(group, SIGKILL);
            ending.killed = true;
        }
    }
    if (!isEnding())
        m_follow.stop();
}
