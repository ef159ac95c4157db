#include "ClipsteadCore/Engine/ProcessGroupReaper.h"

#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QCoro/QCoroTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <signal.h>
#include <unistd.h>

namespace {

// How often the groups being ended are looked at. Often enough that a group cannot empty and have its number
// given to a new group between two looks: that takes the system's whole range of process numbers in between.
constexpr std::chrono::milliseconds followInterval{20};
// How long quitting waits, past the last kill, for the killed processes to be gone.
constexpr std::chrono::milliseconds killAllowance{1000};

// The process that made the shared reaper; a forked child that exits through the exit handlers is not it.
pid_t reaperProcess = 0;

std::chrono::nanoseconds monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}

ProcessGroupReaper::System ProcessGroupReaper::thisSystem()
{
    return System{
        [](qint64 group, QList<qint64> &lastSeen) { return ProcessGroup::hasRunningMember(group, lastSeen); },
        [](qint64 group, int signal) { ::kill(-pid_t(group), signal); },
    };
}

ProcessGroupReaper::ProcessGroupReaper(System system, QObject *parent)
    : QObject(parent)
    , m_system(std::move(system))
{
    m_follow.setInterval(followInterval);
    connect(&m_follow, &QTimer::timeout, this, &ProcessGroupReaper::follow);
}

ProcessGroupReaper &ProcessGroupReaper::shared()
{
    // Never destroyed: a group may still be ending while the application's statics go, and the exit handler
    // reads it after them.
    static ProcessGroupReaper *const reaper = [] {
        auto *made = new ProcessGroupReaper;
        reaperProcess = ::getpid();
        std::atexit([] {
            if (::getpid() == reaperProcess)
                shared().endOnTheWayOut();
        });
        return made;
    }();
    return *reaper;
}

void ProcessGroupReaper::started(qint64 group)
{
    if (group <= 0 || m_groups.contains(group))
        return;
    // It leads its group, so the first look finds it without reading the process list.
    m_groups[group].lastSeen = {group};
    for (std::atomic<qint64> &slot : m_groupsOnTheWayOut) {
        qint64 free = 0;
        if (slot.compare_exchange_strong(free, group))
            break;
    }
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
    settle();
}

void ProcessGroupReaper::endAll()
{
    const QList<qint64> groups = m_groups.keys();
    for (const qint64 group : groups)
        end(group);
    if (!isEnding())
        return;
    QEventLoop loop;
    connect(this, &ProcessGroupReaper::allEnded, &loop, &QEventLoop::quit);
    // Every group's kill is due within one grace from now.
    QTimer::singleShot(terminationGrace + killAllowance, &loop, &QEventLoop::quit);
    loop.exec();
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

QCoro::Task<> ProcessGroupReaper::untilEnded(qint64 group)
{
    while (isEnding(group))
        co_await QCoro::sleepFor(followInterval);
}

QCoro::Task<> ProcessGroupReaper::untilAllEnded()
{
    while (isEnding())
        co_await QCoro::sleepFor(followInterval);
}

bool ProcessGroupReaper::stillRuns(qint64 group)
{
    if (m_system.hasRunningMember(group, m_groups[group].lastSeen))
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
    m_groups.remove(group);
    for (std::atomic<qint64> &slot : m_groupsOnTheWayOut) {
        qint64 forgotten = group;
        if (slot.compare_exchange_strong(forgotten, 0))
            break;
    }
}

void ProcessGroupReaper::follow()
{
    const QList<qint64> groups = m_groups.keys();
    for (const qint64 group : groups) {
        if (!m_groups[group].ending || !stillRuns(group))
            continue;
        // A process that ignores the request to terminate cannot ignore this.
        Group &ending = m_groups[group];
        if (!ending.killed && ending.killTime.hasExpired()) {
            m_system.signal(group, SIGKILL);
            ending.killed = true;
        }
    }
    settle();
}

void ProcessGroupReaper::settle()
{
    if (m_follow.isActive() && !isEnding()) {
        m_follow.stop();
        emit allEnded();
    }
}

void ProcessGroupReaper::endOnTheWayOut() const
{
    // Plain calls and memory of its own only: whatever else the process had may be gone already.
    std::array<pid_t, std::tuple_size_v<decltype(m_groupsOnTheWayOut)>> groups{};
    size_t count = 0;
    const auto keepRunning = [&groups, &count] {
        size_t kept = 0;
        for (size_t index = 0; index < count; ++index) {
            if (ProcessGroup::hasRunningMember(groups[index]))
                groups[kept++] = groups[index];
        }
        count = kept;
    };
    const auto signalAll = [&groups, &count](int signal) {
        for (size_t index = 0; index < count; ++index)
            ::kill(-groups[index], signal);
    };

    for (const std::atomic<qint64> &slot : m_groupsOnTheWayOut) {
        if (const qint64 group = slot.load())
            groups[count++] = pid_t(group);
    }
    keepRunning();
    if (count == 0)
        return;
    const timespec pause{0, std::chrono::nanoseconds(followInterval).count()};
    const auto waitUntil = [&](std::chrono::nanoseconds end) {
        for (keepRunning(); count > 0 && monotonicNow() < end; keepRunning())
            ::nanosleep(&pause, nullptr);
    };
    signalAll(SIGTERM);
    waitUntil(monotonicNow() + terminationGrace);
    signalAll(SIGKILL);
    waitUntil(monotonicNow() + killAllowance);
}
