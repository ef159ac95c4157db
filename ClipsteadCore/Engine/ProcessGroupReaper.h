#pragma once

#include "ClipsteadCore/Engine/ProcessGroup.h"
#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class AsyncWakeup;

// The one way a child process is ended, whoever started it: every process of its group is asked to
// terminate, whatever of the group still runs a grace later is killed, and the group is followed until none
// of it is left.
//
// A group is signalled only while it is ours. Each child's stream reports its group here when the child
// starts; from then on the group is followed until it is seen with nothing running in it, and then forgotten:
// its number may by then lead a stranger's group, so it is never signalled again. While one of its processes
// lives the number cannot be given to another group, so a group followed closely enough stays ours.
//
// A task's processes end with it: a stream hands its group over when it ends early, dropped or not, and
// workers that a child leaves in its group when it exits are ended at once, by the same rule. The queue
// starts its next command, and the application quits, only once the groups being ended are gone; should the
// application end without that, its keeper ends them. Main thread only.
class ProcessGroupReaper : public QObject
{
    Q_OBJECT

public:
    // How long a group asked to terminate may take before it is killed; the same for every child.
    static constexpr std::chrono::milliseconds terminationGrace = ProcessGroup::terminationGrace;
    // How long ending a group takes at most: the grace, then the kill's allowance. What outlasts it is stuck
    // inside the kernel.
    static constexpr std::chrono::milliseconds endingLimit =
        ProcessGroup::terminationGrace + ProcessGroup::killAllowance;

    // How the reaper sees and signals groups.
    struct System
    {
        // Whether a process of the group still runs; see ProcessGroup::hasRunningMember.
        std::function<bool(ProcessGroup::Followed &followed)> hasRunningMember;
        // Sends `signal` to every process of `group`.
        std::function<void(qint64 group, int signal)> signal;
    };
    // This machine's processes.
    static System thisSystem();

    explicit ProcessGroupReaper(System system = thisSystem(), QObject *parent = nullptr);
    // Lets every waiter go; the keeper, if there is one, ends what is still known.
    ~ProcessGroupReaper() override;

    // The application's reaper, never destroyed.
    static ProcessGroupReaper &shared();

    // From now on `keeper` is told of every group as the reaper comes to know it and as it forgets it, the
    // groups known already included. The reaper keeps it for its own life, so the keeper sees the application
    // go only when the process ends, however it ends.
    void keepWith(std::unique_ptr<ProcessGroupKeeper> keeper);

    // A child that leads `group` has started.
    void started(qint64 group);
    // The child that leads `group` has exited. Whatever it left running in its group is ended now.
    void exited(qint64 group);

    // Asks every process of `group` to terminate and follows the group until it is gone, killing what is
    // left of it once the grace has passed. A group already being ended is not asked again, and one not
    // known, or with nothing left running, is let be.
    void end(qint64 group);
    // Ends every known group, as `end` ends each.
    void endAll();

    bool isEnding(qint64 group) const;
    bool isEnding() const;

    // The way to wait for groups being ended: complete once `group`, or every group being ended, is gone, at
    // once when that is so already. Woken as groups go, from the event loop. The wait for every group stops
    // at `deadline` too, however much is left.
    QCoro::Task<> whenGone(qint64 group);
    QCoro::Task<> whenAllGone(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    struct Group
    {
        ProcessGroup::Followed followed;
        bool ending = false;
        QDeadlineTimer killTime;
        bool killed = false;
    };

    // Whether the group still has a process running; forgets it when not.
    bool stillRuns(qint64 group);
    void beginEnding(qint64 group);
    void forget(qint64 group);
    void follow();
    QCoro::Task<> waitUntil(std::function<bool()> isDone, QDeadlineTimer deadline);

    System m_system;
    QHash<qint64, Group> m_groups;
    QTimer m_follow;
    std::unique_ptr<ProcessGroupKeeper> m_keeper;
    // Those waiting in whenGone or whenAllGone.
    QList<AsyncWakeup *> m_waiters;
};
