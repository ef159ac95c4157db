#include "ClipsteadCore/Engine/ProcessGroupReaper.h"

#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QCoro/QCoroTimer>
#include <QEventLoop>

#include <signal.h>

namespace {

// How often the groups being ended are looked at.
constexpr std::chrono::milliseconds followInterval{20};
// How long quitting waits, past the last kill, for the killed processes to be gone.
constexpr std::chrono::milliseconds killAllowance{1000};

}

ProcessGroupReaper::ProcessGroupReaper(QObject *parent)
    : QObject(parent)
{
    m_follow.setInterval(followInterval);
    connect(&m_follow, &QTimer::timeout, this, &ProcessGroupReaper::follow);
}

ProcessGroupReaper &ProcessGroupReaper::shared()
{
    // Never destroyed: a group may still be ending while the application's statics go.
    static ProcessGroupReaper *const reaper = new ProcessGroupReaper;
    return *reaper;
}

void ProcessGroupReaper::started(qint64 group)
{
    if (group > 0)
        m_started.insert(group);
}

void ProcessGroupReaper::exited(qint64 group)
{
    m_started.remove(group);
}

void ProcessGroupReaper::end(qint64 group)
{
    m_started.remove(group);
    if (group <= 0 || m_ending.contains(group) || ProcessGroup::members(group).isEmpty())
        return;
    ::kill(-pid_t(group), SIGTERM);
    m_ending.insert(group, Ending{QDeadlineTimer(terminationGrace)});
    if (!m_follow.isActive())
        m_follow.start();
}

void ProcessGroupReaper::endAll()
{
    const QSet<qint64> started = m_started;
    for (const qint64 group : started)
        end(group);
    if (m_ending.isEmpty())
        return;
    QEventLoop loop;
    connect(this, &ProcessGroupReaper::allEnded, &loop, &QEventLoop::quit);
    // Every group's kill is due within one grace from now.
    QTimer::singleShot(terminationGrace + killAllowance, &loop, &QEventLoop::quit);
    loop.exec();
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

void ProcessGroupReaper::follow()
{
    const QSet<qint64> remaining = ProcessGroup::withMembers(QSet<qint64>(m_ending.keyBegin(), m_ending.keyEnd()));
    for (auto it = m_ending.begin(); it != m_ending.end();) {
        if (!remaining.contains(it.key())) {
            it = m_ending.erase(it);
            continue;
        }
        // A process that ignores the request to terminate cannot ignore this.
        if (!it->killed && it->killTime.hasExpired()) {
            ::kill(-pid_t(it.key()), SIGKILL);
            it->killed = true;
        }
        ++it;
    }
    if (m_ending.isEmpty()) {
        m_follow.stop();
        emit allEnded();
    }
}
