// The keeper program, started for real, with real process groups: the test plays the application that ends
// without ending its children. Where a keeper at fault could signal every process the test may signal, or where
// the test must outlast the kill, the test runs again in a process-number space of its own (a user and PID
// namespace), as the space's first process: nothing outside it can be reached from there, and no signal from
// inside reaches the test.

#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "support/FileLocks.h"
#include "support/ProcessGroups.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

extern char **environ;

namespace {

const QString keeperProgram = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic/clipstead-keeper");
// Long enough for the keeper's grace and kill on a loaded machine.
constexpr int keeperLimitMs = 60000;

// `command` run by bash as the leader of a group of its own; the group's number, or 0.
pid_t startGroup(const char *command)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    char *const arguments[] = {const_cast<char *>("bash"), const_cast<char *>("-c"), const_cast<char *>(command),
                               nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, "/bin/bash", nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : 0;
}

// A keeper started as the application starts it, holding the lock of `lockPath`, which the test takes first as
// the application takes the running copy's; null, with the reason in `error`, when either fails.
std::unique_ptr<ProcessGroupKeeper> startHoldingLock(const QString &lockPath, QString &error)
{
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        error = u"cannot lock "_s + lockPath;
        if (lock >= 0)
            ::close(lock);
        return nullptr;
    }
    std::unique_ptr<ProcessGroupKeeper> keeper = ProcessGroupKeeper::start(keeperProgram, lock, error);
    ::close(lock);
    return keeper;
}

// Ends what is left of the test's groups and reaps their leaders.
void endGroups(const QList<pid_t> &groups)
{
    for (const pid_t group : groups) {
        if (group > 0) {
            ::kill(-group, SIGKILL);
            ::waitpid(group, nullptr, 0);
        }
    }
}

// How the test's child `child` ended; nothing while it runs. It is left to be reaped, so asking again gives
// the same answer.
std::optional<siginfo_t> endOf(pid_t child)
{
    siginfo_t end{};
    if (::waitid(P_PID, id_t(child), &end, WEXITED | WNOHANG | WNOWAIT) != 0 || end.si_pid != child)
        return std::nullopt;
    return end;
}

// Whether the keeper, the test's child, has exited, with status 0.
bool hasExitedWell(pid_t keeper)
{
    const std::optional<siginfo_t> end = endOf(keeper);
    return end && end->si_code == CLD_EXITED && end->si_status == 0;
}

// Whether the test runs as the first process of a process-number space of its own.
bool isInOwnNamespace()
{
    return ::getpid() == 1;
}

// Why this machine gives no process a user and PID namespace of its own (unprivileged namespaces switched off,
// for one), as unshare says it; empty when it does.
QString whyNoOwnNamespace()
{
    QProcess probe;
    probe.start(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"--pid"_s, u"--fork"_s, u"--mount-proc"_s, u"true"_s});
    if (!probe.waitForFinished(keeperLimitMs))
        return u"unshare did not end"_s;
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return said.isEmpty() ? u"unshare failed"_s : said;
}

// Runs the current test function again, as the first process of a user and PID namespace of its own with the
// process list of that space in /proc; its exit status. Qt Test's own signal handlers stay off there, so that
// no signal from inside the space reaches the test.
int rerunInOwnNamespace()
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"--pid"_s, u"--fork"_s, u"--mount-proc"_s,
                             u"--kill-child"_s, QCoreApplication::applicationFilePath(), u"-nocrashhandler"_s,
                             QString::fromLatin1(QTest::currentTestFunction())});
    if (!run.waitForFinished(2 * keeperLimitMs))
        return -1;
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// Groups as the reaper sees them, under the test's control, while the keeper sees the real ones.
struct StandInLook
{
    QSet<qint64> running;

    ProcessGroupReaper::System system()
    {
        return {[this](ProcessGroup::Followed &followed) { return running.contains(followed.group); },
                [](qint64, int) {}};
    }
};

}

class TestProcessGroupKeeper : public QObject
{
    Q_OBJECT

private slots:
    void endsWhatTheApplicationLeftThenLetsGoOfTheLock();
    void letsGoOfTheLockOnlyOnceTheGroupsAreGone();
    void numbersNoTaskCanHaveAreNeverSignalled();
    void groupForgottenByTheReaperIsNeverSignalled_data();
    void groupForgottenByTheReaperIsNeverSignalled();
    void refusesToStartWithoutItsProgram();
    void saysWhatIsWrongWithItsTable();
};

// The application ends with four groups of its own: a compound command line whose pipe bash forked, one that
// takes a moment to end when asked to, one that ignores the request to terminate in a grandchild, and one it
// had released. The first three end, the second on its own terms; the released number, which a stranger's group
// may hold by then, is let be; the lock is let go once the work is gone.
void TestProcessGroupKeeper::endsWhatTheApplicationLeftThenLetsGoOfTheLock()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString lockPath = folder.filePath(u"lock"_s);
    QString error;
    std::unique_ptr<ProcessGroupKeeper> keeper = startHoldingLock(lockPath, error);
    QVERIFY2(keeper, qPrintable(error));
    const pid_t keeperProcess = keeper->processId();
    QVERIFY(FileLocks::isLockedElsewhere(lockPath));

    // Asked to terminate, it tidies up for a moment and records that it did: only a kill within the grace
    // keeps the record from being written.
    const QString tidiedUp = folder.filePath(u"tidied up"_s);
    const QByteArray orderly = "trap 'sleep 0.3; echo done > \"" + QFile::encodeName(tidiedUp) + "\"; exit' TERM; "
                               "sleep 600 & wait";
    const pid_t compound = startGroup("test -d / && sleep 600 | cat; true");
    const pid_t graceful = startGroup(orderly.constData());
    const pid_t stubborn = startGroup("bash -c \"trap '' TERM; sleep 600; true\" & wait");
    const pid_t stranger = startGroup("sleep 600; true");
    const QList<pid_t> groups{compound, graceful, stubborn, stranger};
    const auto cleanUp = qScopeGuard([&groups] { endGroups(groups); });
    QVERIFY(compound > 0 && graceful > 0 && stubborn > 0 && stranger > 0);
    QTRY_COMPARE(ProcessGroups::members(compound).size(), 3);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(graceful, "sleep"));
    QTRY_COMPARE(ProcessGroups::members(stubborn).size(), 3);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));

    for (const pid_t group : groups)
        keeper->keep(group);
    keeper->release(stranger);
    keeper.reset();

    QTRY_VERIFY_WITH_TIMEOUT(hasExitedWell(keeperProcess), keeperLimitMs);
    ::waitpid(keeperProcess, nullptr, 0);
    QVERIFY(!FileLocks::isLockedElsewhere(lockPath));
    for (const pid_t group : {compound, graceful, stubborn})
        QCOMPARE(ProcessGroups::members(group), QList<qint64>());
    QFile record(tidiedUp);
    QVERIFY2(record.open(QIODevice::ReadOnly), "the group asked to terminate was killed before it could");
    QCOMPARE(record.readAll(), QByteArray("done\n"));
    QVERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));
}

// A group the kill takes a while to end, played by the test itself, which joins it: no signal from inside its
// namespace reaches it. The keeper holds the lock, so that no new copy of the application starts beside what
// is left, until the test leaves the group, and then lets go.
void TestProcessGroupKeeper::letsGoOfTheLockOnlyOnceTheGroupsAreGone()
{
    if (!isInOwnNamespace()) {
        if (const QString why = whyNoOwnNamespace(); !why.isEmpty())
            QSKIP(qPrintable(u"this test needs a namespace of its own: "_s + why));
        QCOMPARE(rerunInOwnNamespace(), 0);
        return;
    }
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString lockPath = folder.filePath(u"lock"_s);
    QString error;
    std::unique_ptr<ProcessGroupKeeper> keeper = startHoldingLock(lockPath, error);
    QVERIFY2(keeper, qPrintable(error));
    const pid_t keeperProcess = keeper->processId();

    // Its leader heeds only the kill, and shows when the kill came.
    const pid_t group = startGroup("trap '' TERM; exec sleep 600");
    const auto cleanUp = qScopeGuard([group] { endGroups({group}); });
    QVERIFY(group > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));
    QCOMPARE(::setpgid(0, group), 0);
    const auto leave = qScopeGuard([] { ::setpgid(0, 0); });
    keeper->keep(group);
    keeper.reset();

    QTRY_VERIFY_WITH_TIMEOUT(endOf(group), keeperLimitMs);
    QCOMPARE(endOf(group)->si_code, CLD_KILLED);
    // Long enough for a keeper that let go at the kill to be gone, well within the time it gives a killed group.
    QTest::qWait(100);
    QVERIFY2(!endOf(keeperProcess), "the keeper ended while a process of its group still ran");
    QVERIFY(FileLocks::isLockedElsewhere(lockPath));

    QCOMPARE(::setpgid(0, 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(endOf(keeperProcess), keeperLimitMs);
    QVERIFY(hasExitedWell(keeperProcess));
    QVERIFY(!FileLocks::isLockedElsewhere(lockPath));
}

// A stray writer of the table could put there numbers no task's group can have: 1, which the kernel reads as
// every process the keeper may signal, and the keeper's own. The keeper passes over both and ends the task's
// group; the stranger beside them, and the keeper itself, are untouched. The test leads group 1 of its namespace,
// so that 1 names a group that runs.
void TestProcessGroupKeeper::numbersNoTaskCanHaveAreNeverSignalled()
{
    if (!isInOwnNamespace()) {
        if (const QString why = whyNoOwnNamespace(); !why.isEmpty())
            QSKIP(qPrintable(u"this test needs a namespace of its own: "_s + why));
        QCOMPARE(rerunInOwnNamespace(), 0);
        return;
    }
    QCOMPARE(::setpgid(0, 0), 0);
    QCOMPARE(::getpgrp(), 1);
    const pid_t task = startGroup("trap '' TERM; sleep 600; true");
    const pid_t stranger = startGroup("sleep 600; true");
    const auto cleanUp = qScopeGuard([task, stranger] { endGroups({task, stranger}); });
    QVERIFY(task > 0 && stranger > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(task, "sleep"));
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));

    QString error;
    std::unique_ptr<ProcessGroupKeeper> keeper = ProcessGroupKeeper::start(keeperProgram, -1, error);
    QVERIFY2(keeper, qPrintable(error));
    const pid_t keeperProcess = keeper->processId();
    keeper->keep(1);
    keeper->keep(keeperProcess);
    keeper->keep(task);
    keeper.reset();

    QTRY_VERIFY_WITH_TIMEOUT(endOf(keeperProcess), keeperLimitMs);
    QVERIFY2(hasExitedWell(keeperProcess), "the keeper was ended, not done");
    QCOMPARE(ProcessGroups::members(task), QList<qint64>());
    QVERIFY2(ProcessGroups::hasMemberNamed(stranger, "sleep"), "a stranger's process was signalled");
}

void TestProcessGroupKeeper::groupForgottenByTheReaperIsNeverSignalled_data()
{
    QTest::addColumn<QString>("seenEmpty");
    QTest::newRow("when its leader exited") << u"exited"_s;
    QTest::newRow("while it was being ended") << u"ending"_s;
    QTest::newRow("when asked to end it") << u"asked"_s;
}

// The reaper saw a group empty and forgot it; the real process now in that group stands for the stranger that
// took the number. When the application ends, the keeper ends the group the reaper still knew, told of it
// before the keeper started or after, and never signals the stranger.
void TestProcessGroupKeeper::groupForgottenByTheReaperIsNeverSignalled()
{
    QFETCH(QString, seenEmpty);

    const pid_t kept = startGroup("sleep 600; true");
    const pid_t stranger = startGroup("sleep 600; true");
    const QList<pid_t> groups{kept, stranger};
    const auto cleanUp = qScopeGuard([&groups] { endGroups(groups); });
    QVERIFY(kept > 0 && stranger > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(kept, "sleep"));
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));

    StandInLook look;
    look.running = {kept, stranger};
    pid_t keeperProcess = 0;
    {
        ProcessGroupReaper reaper(look.system());
        reaper.started(kept);
        QString error;
        std::unique_ptr<ProcessGroupKeeper> keeper = ProcessGroupKeeper::start(keeperProgram, -1, error);
        QVERIFY2(keeper, qPrintable(error));
        keeperProcess = keeper->processId();
        reaper.keepWith(std::move(keeper));
        reaper.started(stranger);

        if (seenEmpty == u"ending")
            reaper.end(stranger);
        look.running.remove(stranger);
        if (seenEmpty == u"exited")
            reaper.exited(stranger);
        else if (seenEmpty == u"asked")
            reaper.end(stranger);
        QTRY_VERIFY(!reaper.isEnding());
    }

    QTRY_VERIFY_WITH_TIMEOUT(hasExitedWell(keeperProcess), keeperLimitMs);
    ::waitpid(keeperProcess, nullptr, 0);
    QCOMPARE(ProcessGroups::members(kept), QList<qint64>());
    QVERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));
}

void TestProcessGroupKeeper::refusesToStartWithoutItsProgram()
{
    const QTemporaryDir folder;
    QString error;
    QVERIFY(!ProcessGroupKeeper::start(folder.filePath(u"missing"_s), -1, error));
    QVERIFY2(error.contains(u"missing"_s), qPrintable(error));
}

// Started by hand with a table shorter than one of groups, and an application gone already: the keeper says what
// is wrong with the table, and fails.
void TestProcessGroupKeeper::saysWhatIsWrongWithItsTable()
{
    const QTemporaryDir folder;
    const QString table = folder.filePath(u"table"_s);
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();
    QProcess keeper;
    keeper.start(u"bash"_s, {u"-c"_s, u"exec \"$0\" 3<\"$1\" 4</dev/null"_s, keeperProgram, table});
    QVERIFY(keeper.waitForFinished(keeperLimitMs));
    QCOMPARE(keeper.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(keeper.readAllStandardError()),
             u"clipstead-keeper: table: shorter than a table of groups; it is started by clipstead alone.\n"_s);
}

QTEST_GUILESS_MAIN(TestProcessGroupKeeper)
#include "tst_processgroupkeeper.moc"
