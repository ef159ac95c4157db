// The keeper program, started for real, with real process groups: the test plays the application that ends
// without ending its children.

#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "support/FileLocks.h"
#include "support/ProcessGroups.h"

#include <QFile>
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

// Whether the keeper, the test's child, has exited, with status 0. It is left to be reaped, so asking again
// gives the same answer.
bool hasExitedWell(pid_t keeper)
{
    siginfo_t exit{};
    return ::waitid(P_PID, id_t(keeper), &exit, WEXITED | WNOHANG | WNOWAIT) == 0 && exit.si_pid == keeper
        && exit.si_code == CLD_EXITED && exit.si_status == 0;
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
    void groupForgottenByTheReaperIsNeverSignalled_data();
    void groupForgottenByTheReaperIsNeverSignalled();
    void refusesToStartWithoutItsProgram();
};

// The application ends with three groups of its own: a compound command line whose pipe bash forked, one that
// ignores the request to terminate in a grandchild, and one it had released. The first two end; the released
// number, which a stranger's group may hold by then, is let be; the lock is let go once the work is gone.
void TestProcessGroupKeeper::endsWhatTheApplicationLeftThenLetsGoOfTheLock()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString lockPath = folder.filePath(u"lock"_s);
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

    QString error;
    std::unique_ptr<ProcessGroupKeeper> keeper = ProcessGroupKeeper::start(keeperProgram, lock, error);
    QVERIFY2(keeper, qPrintable(error));
    const pid_t keeperProcess = keeper->processId();
    ::close(lock);
    QVERIFY(FileLocks::isLockedElsewhere(lockPath));

    const pid_t compound = startGroup("test -d / && sleep 600 | cat; true");
    const pid_t stubborn = startGroup("bash -c \"trap '' TERM; sleep 600; true\" & wait");
    const pid_t stranger = startGroup("sleep 600; true");
    const QList<pid_t> groups{compound, stubborn, stranger};
    const auto cleanUp = qScopeGuard([&groups] { endGroups(groups); });
    QVERIFY(compound > 0 && stubborn > 0 && stranger > 0);
    QTRY_COMPARE(ProcessGroups::members(compound).size(), 3);
    QTRY_COMPARE(ProcessGroups::members(stubborn).size(), 3);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));

    for (const pid_t group : groups)
        keeper->keep(group);
    keeper->release(stranger);
    keeper.reset();

    QTRY_VERIFY_WITH_TIMEOUT(hasExitedWell(keeperProcess), keeperLimitMs);
    ::waitpid(keeperProcess, nullptr, 0);
    QVERIFY(!FileLocks::isLockedElsewhere(lockPath));
    QCOMPARE(ProcessGroups::members(compound), QList<qint64>());
    QCOMPARE(ProcessGroups::members(stubborn), QList<qint64>());
    QVERIFY(ProcessGroups::hasMemberNamed(stranger, "sleep"));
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

QTEST_GUILESS_MAIN(TestProcessGroupKeeper)
#include "tst_processgroupkeeper.moc"
