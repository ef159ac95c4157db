#include "ClipsteadCore/Engine/ProcessGroup.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Groups as the reaper sees them, under the test's control: which of them have a process running, and the
// signals the reaper sent.
struct StandInSystem
{
    QSet<qint64> running;
    QList<std::pair<qint64, int>> signalled;

    ProcessGroupReaper::System system()
    {
        return {[this](qint64 group, QList<qint64> &) { return running.contains(group); },
                [this](qint64 group, int signal) { signalled.append({group, signal}); }};
    }
};

// A child of the test's own, leading a group of its own; it waits for a signal, or exits at once.
pid_t startLeader(bool exitAtOnce)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (!exitAtOnce)
            ::pause();
        ::_exit(0);
    }
    if (pid > 0)
        ::setpgid(pid, pid);
    return pid;
}

// A leader that has left one worker in its group and exited, reaped already; returns the group and the worker.
std::pair<pid_t, pid_t> startLeftWorker()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setpgid(0, 0);
        const pid_t worker = ::fork();
        if (worker == 0) {
            ::pause();
            ::_exit(0);
        }
        [[maybe_unused]] const ssize_t written = ::write(ends[1], &worker, sizeof worker);
        ::_exit(0);
    }
    ::setpgid(leader, leader);
    pid_t worker = 0;
    const bool told = ::read(ends[0], &worker, sizeof worker) == sizeof worker;
    ::close(ends[0]);
    ::close(ends[1]);
    ::waitpid(leader, nullptr, 0);
    return {leader, told ? worker : 0};
}

char stateOf(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1).at(0);
}

}

class TestProcessGroupReaper : public QObject
{
    Q_OBJECT

private slots:
    void groupSeenEmptyIsNeverSignalledAgain_data();
    void groupSeenEmptyIsNeverSignalledAgain();
    void workersLeftByTheLeaderAreEnded();
    void runningMembersAreToldFromZombiesAndAGoneGroup();
};

void TestProcessGroupReaper::groupSeenEmptyIsNeverSignalledAgain_data()
{
    QTest::addColumn<QString>("seenEmpty");
    QTest::newRow("when its leader exited") << u"exited"_s;
    QTest::newRow("while it was being ended") << u"ending"_s;
    QTest::newRow("when asked to end it") << u"asked"_s;
    QTest::newRow("never ours") << u"never"_s;
}

// Once a group has been seen with nothing running, its number may lead a stranger's group: whatever is asked
// of the reaper later, that number gets no signal.
void TestProcessGroupReaper::groupSeenEmptyIsNeverSignalledAgain()
{
    QFETCH(QString, seenEmpty);

    StandInSystem machine;
    ProcessGroupReaper reaper(machine.system());
    constexpr qint64 group = 4242;
    QList<std::pair<qint64, int>> expected;
    if (seenEmpty != u"never") {
        machine.running.insert(group);
        reaper.started(group);
    }
    if (seenEmpty == u"ending") {
        reaper.end(group);
        expected.append({group, SIGTERM});
        QCOMPARE(machine.signalled, expected);
        QVERIFY(reaper.isEnding(group));
    }
    machine.running.remove(group);
    if (seenEmpty == u"exited")
        reaper.exited(group);
    else if (seenEmpty == u"asked")
        reaper.end(group);
    QTRY_VERIFY(!reaper.isEnding());

    // The number leads a stranger's group now.
    machine.running.insert(group);
    reaper.end(group);
    reaper.exited(group);
    reaper.endAll();
    reaper.end(group);
    QCOMPARE(machine.signalled, expected);
    QVERIFY(!reaper.isEnding());
}

// The leader has exited but left a worker running in its group: the worker is asked to terminate at once, and
// the group followed until it is gone.
void TestProcessGroupReaper::workersLeftByTheLeaderAreEnded()
{
    StandInSystem machine;
    ProcessGroupReaper reaper(machine.system());
    QSignalSpy ended(&reaper, &ProcessGroupReaper::allEnded);
    constexpr qint64 group = 4343;
    machine.running.insert(group);
    reaper.started(group);

    reaper.exited(group);
    QCOMPARE(machine.signalled, (QList<std::pair<qint64, int>>{{group, SIGTERM}}));
    QVERIFY(reaper.isEnding(group));
    machine.running.remove(group);
    QTRY_COMPARE(ended.size(), 1);
    QVERIFY(!reaper.isEnding(group));
    QCOMPARE(machine.signalled.size(), 1);
}

// What the reaper asks of this machine: a group runs while a process of it runs, not while only a zombie of it
// is left, nor once nothing of it is left; a worker left behind is found when the processes last seen are gone.
void TestProcessGroupReaper::runningMembersAreToldFromZombiesAndAGoneGroup()
{
    const pid_t running = startLeader(false);
    QVERIFY(running > 0);
    QList<qint64> lastSeen{running};
    QVERIFY(ProcessGroup::hasRunningMember(running, lastSeen));
    QVERIFY(ProcessGroup::hasRunningMember(running));
    QCOMPARE(ProcessGroup::members(running), QList<qint64>{running});

    // Ended but not reaped: the kernel still counts the group, the look does not. (The child is a copy of the
    // test, whose own handlers would answer any signal but this one.)
    ::kill(running, SIGKILL);
    QTRY_COMPARE(stateOf(running), 'Z');
    QCOMPARE(::kill(-running, 0), 0);
    QVERIFY(!ProcessGroup::hasRunningMember(running, lastSeen));
    QVERIFY(!ProcessGroup::hasRunningMember(running));
    QVERIFY(ProcessGroup::members(running).isEmpty());
    ::waitpid(running, nullptr, 0);
    QVERIFY(!ProcessGroup::hasRunningMember(running, lastSeen));
    QVERIFY(lastSeen.isEmpty());

    const auto [group, worker] = startLeftWorker();
    QVERIFY(group > 0 && worker > 0);
    lastSeen = {group};
    QVERIFY(ProcessGroup::hasRunningMember(group, lastSeen));
    QCOMPARE(lastSeen, QList<qint64>{worker});
    ::kill(worker, SIGKILL);
    // The worker's new parent reaps it, or leaves a zombie: either way nothing of the group runs.
    QTRY_VERIFY(!ProcessGroup::hasRunningMember(group, lastSeen));
}

QTEST_GUILESS_MAIN(TestProcessGroupReaper)
#include "tst_processgroupreaper.moc"
