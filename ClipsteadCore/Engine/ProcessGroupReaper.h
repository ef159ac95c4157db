#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>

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
// starts its next command, and the application exits, only once the groups being ended are gone. Main thread
// only.
class ProcessGroupReaper : public QObject
{
    Q_OBJECT

public:
    // How long a group asked to terminate may take before it is killed; the same for every child.
    static constexpr std::chrono::milliseconds terminationGrace{5000};

    // How the reaper sees and signals groups.
    struct System
    {
        // Whether a process of `group` still runs; see ProcessGroup::hasRunningMember.
        std::function<bool(qint64 group, QList<qint64> &lastSeen)> hasRunningMember;
        // Sends `signal` to every process of `group`.
        std::function<void(qint64 group, int signal)> signal;
    };
    // This machine's processes.
    static System thisSystem();

    explicit ProcessGroupReaper(System system = thisSystem(), QObject *parent = nullptr);

    // The application's reaper. However the process leaves through `exit()` without having quit (a library
    // that gives up, the display lost), it ends the groups still known on its way out, by the same rule.
    static ProcessGroupReaper &shared();

    // A child that leads `group` has started.
    void started(qint64 group);
    // The child that leads `group` has exited. Whatever it left running in its group is ended now.
    void exited(qint64 group);

    // Asks every process of `group` to terminate and follows the group until it is gone, killing what is
    // left of it once the grace has passed. A group already being ended is not asked again, and one not
    // known, or with nothing left running, is let be.
    void end(qint64 group);
    // Ends every known group and returns once none of them has a process left, spinning the event loop
    // meanwhile. The kill after the grace bounds the wait: a process that not even the kill ends (one stuck
    // inside the kernel) holds it only a moment longer. For quitting.
    void endAll();

    bool isEnding(qint64 group) const;
    bool isEnding() const;

    // Complete once `group`, or every group being ended, is gone; at once when that is so already.
    QCoro::Task<> untilEnded(qint64 group);
    QCoro::Task<> untilAllEnded();

signals:
    // No group is being ended any more.
    void allEnded();

private:
    struct Group
    {
        // The processes last seen running in it, so that a look at it rarely reads the process list.
        QList<qint64> lastSeen;
        bool ending = false;
        QDeadlineTimer killTime;
        bool killed = false;
    };

    // Whether the group still has a process running; forgets it when not.
    bool stillRuns(qint64 group);
    void beginEnding(qint64 group);
    void forget(qint64 group);
    void follow();
    // Stops following once no group is being ended, and says so.
    void settle();
    // The last word of a process that exits without having quit: the plain-call form of ending every known
    // group, with no event loop left to wait in.
    void endOnTheWayOut() const;

    System m_system;
    QHash<qint64, Group> m_groups;
    QTimer m_follow;
    // The groups of m_groups again, in a form any thread may read while the process exits; 0 marks a free
    // slot. A group that finds no free slot is still ended, only not on the way out.
    std::array<std::atomic<qint64>, 1024> m_groupsOnTheWayOut{};
};
