#include "ClipsteadCore/Engine/ProcessGroup.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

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
        return {[this](ProcessGroup::Followed &followed) { return running.contains(followed.group); },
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

QCoro::Task<> markWhenDone(QCoro::Task<> task, bool &done)
{
    co_await std::move(task);
    done = true;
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
    void waitsCompleteOnceTheirGroupsAreGone();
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
    constexpr qint64 group = 4343;
    machine.running.insert(group);
    reaper.started(group);

    reaper.exited(group);
    QCOMPARE(machine.signalled, (QList<std::pair<qint64, int>>{{group, SIGTERM}}));
    QVERIFY(reaper.isEnding(group));
    machine.running.remove(group);
    QTRY_VERIFY(!reaper.isEnding(group));
    QCOMPARE(machine.signalled.size(), 1);
}

// Waiting for groups to end: each wait completes once what it waits for is gone and not before, whatever else
// is still being ended; the wait for every group also at its deadline, with the group still there.
void TestProcessGroupReaper::waitsCompleteOnceTheirGroupsAreGone()
{
    StandInSystem machine;
    ProcessGroupReaper reaper(machine.system());
    for (const qint64 group : {11, 12, 13}) {
        machine.running.insert(group);
        reaper.started(group);
        reaper.end(group);
    }
    bool elevenGone = false;
    bool allGone = false;
    bool deadlinePassed = false;
    const QCoro::Task<> eleven = markWhenDone(reaper.whenGone(11), elevenGone);
    const QCoro::Task<> all = markWhenDone(reaper.whenAllGone(), allGone);
    const QCoro::Task<> bounded = markWhenDone(reaper.whenAllGone(QDeadlineTimer(200ms)), deadlinePassed);

    QTRY_VERIFY(deadlinePassed);
    QVERIFY(reaper.isEnding(11) && reaper.isEnding(12) && reaper.isEnding(13));
    QVERIFY(!elevenGone && !allGone);

    machine.running.remove(12);
    QTRY_VERIFY(!reaper.isEnding(12));
    QCoreApplication::processEvents();
    QVERIFY(!elevenGone && !allGone);
    machine.running.remove(11);
    QTRY_VERIFY(elevenGone);
    QVERIFY(!allGone);
    machine.running.remove(13);
    QTRY_VERIFY(allGone);

    // Nothing being ended: a wait completes at once.
    bool doneAtOnce = false;
    const QCoro::Task<> idle = markWhenDone(reaper.whenAllGone(), doneAtOnce);
    QVERIFY(doneAtOnce);
}

// What the reaper asks of this machine: a group runs while a process of it runs, not while only a zombie of it
// is left, nor once nothing of it is left; a worker left behind is found when the processes last seen are gone.
// Several groups looked at together are told apart the same way.
void TestProcessGroupReaper::runningMembersAreToldFromZombiesAndAGoneGroup()
{
    const pid_t running = startLeader(false);
    QVERIFY(running > 0);
    ProcessGroup::Followed leader{running, {running}};
    QVERIFY(ProcessGroup::hasRunningMember(leader));
    QCOMPARE(leader.lastSeen, std::vector<pid_t>{running});

    // Ended but not reaped: the kernel still counts the group, the look does not. (The child is a copy of the
    // test, whose own handlers would answer any signal but this one.)
    ::kill(running, SIGKILL);
    QTRY_COMPARE(stateOf(running), 'Z');
    QCOMPARE(::kill(-running, 0), 0);
    QVERIFY(!ProcessGroup::hasRunningMember(leader));
    ::waitpid(running, nullptr, 0);
    QVERIFY(!ProcessGroup::hasRunningMember(leader));
    QVERIFY(leader.lastSeen.empty());

    const auto [group, worker] = startLeftWorker();
    QVERIFY(group > 0 && worker > 0);
    ProcessGroup::Followed left{group, {group}};
    QVERIFY(ProcessGroup::hasRunningMember(left));
    QCOMPARE(left.lastSeen, std::vector<pid_t>{worker});

    // Looked at together: the group whose leader is a zombie and the one that is gone are dropped, the one with
    // a worker left is kept with that worker.
    const pid_t zombie = startLeader(true);
    QVERIFY(zombie > 0);
    QTRY_COMPARE(stateOf(zombie), 'Z');
    std::vector<ProcessGroup::Followed> groups{{zombie, {zombie}}, {running, {running}}, {group, {group}}};
    ProcessGroup::dropEnded(groups);
    QCOMPARE(groups.size(), size_t(1));
    QCOMPARE(groups.front().group, group);
    QCOMPARE(groups.front().lastSeen, std::vector<pid_t>{worker});
    ::waitpid(zombie, nullptr, 0);

    ::kill(worker, SIGKILL);
    // The worker's new parent reaps it, or leaves a zombie: either way nothing of the group runs.
    QTRY_VERIFY(!ProcessGroup::hasRunningMember(left));
}

QTEST_GUILESS_MAIN(TestProcessGroupReaper)
#include "tst_processgroupreaper.moc"
