#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

// The one way a child process is ended, whoever started it: every process of its group is asked to
// terminate, whatever of the group still runs a grace later is killed, and the group is followed until none
// of it is left.
//
// Each child's stream reports its group here when the child starts and hands the group over when it ends
// early, dropped or not, so no owner can end a child another way. The queue starts its next command, and the
// application exits, only once the groups handed over are gone. Main thread only.
class ProcessGroupReaper : public QObject
{
    Q_OBJECT

public:
    // How long a group asked to terminate may take before it is killed; the same for every child.
    static constexpr std::chrono::milliseconds terminationGrace{5000};

    explicit ProcessGroupReaper(QObject *parent = nullptr);

    static ProcessGroupReaper &shared();

    // A child that leads `group` has started, or has exited by itself. Only groups started and not yet
    // exited or ended are ended by `endAll()`.
    void started(qint64 group);
    void exited(qint64 group);

    // Asks every process of `group` to terminate and follows the group until it is gone, killing what is
    // left of it once the grace has passed. A group already being ended is not asked again, and one with
    // nothing left is let be.
    void end(qint64 group);
    // Ends every group that started and has not exited, and returns once no group being ended has a process
    // left, spinning the event loop meanwhile. The kill after the grace bounds the wait: a process that not
    // even the kill ends (one stuck inside the kernel) holds it only a moment longer. For quitting.
    void endAll();

    bool isEnding(qint64 group) const { return m_ending.contains(group); }
    bool isEnding() const { return !m_ending.isEmpty(); }

    // Complete once `group`, or every group being ended, is gone; at once when that is so already.
    QCoro::Task<> untilEnded(qint64 group);
    QCoro::Task<> untilAllEnded();

signals:
    // No group is being ended any more.
    void allEnded();

private:
    struct Ending
    {
        QDeadlineTimer killTime;
        bool killed = false;
    };

    void follow();

    QSet<qint64> m_started;
    QHash<qint64, Ending> m_ending;
    QTimer m_follow;
};
