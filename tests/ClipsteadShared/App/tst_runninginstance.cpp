#include "ClipsteadShared/App/RunningInstance.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Launches over one data folder, played by several instances in one process: the lock is held per open file,
// so a second claim in the same process meets the first just as another process would.
namespace {

// What a holder that ended without a word leaves behind: a socket file that nobody listens on.
bool leaveDeadSocket(const QString &path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return bound && QFileInfo::exists(path);
}

// Whether another open file holds the lock of `path` (a test's own attempt lets go at once).
bool isLockedElsewhere(const QString &path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool locked = ::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(file);
    return locked;
}

}

class TestRunningInstance : public QObject
{
    Q_OBJECT

private slots:
    void laterLaunchHandsItsRequestOver_data();
    void laterLaunchHandsItsRequestOver();
    void otherFolderRunsBesideIt();
    void folderIsFreeOnceTheHolderEnds();
    void deadHoldersSocketIsReplaced();
    void silentHolderLeavesTheLaunchUnanswered();
    void quittingHolderIsWaitedForThenReplaced();
    void folderIsHeldWhateverTheRuntimeFolder();

private:
    QTemporaryDir m_folders;
};

void TestRunningInstance::laterLaunchHandsItsRequestOver_data()
{
    QTest::addColumn<QString>("spelling"); // the later launch's name for the holder's folder "data"

    QTest::newRow("same text") << u"data"_s;
    QTest::newRow("dot segments and a trailing slash") << u"./other/../data/"_s;
    QTest::newRow("through a link") << u"link"_s;
}

void TestRunningInstance::laterLaunchHandsItsRequestOver()
{
    QFETCH(QString, spelling);
    const QTemporaryDir root;
    const QDir folders(root.path());
    QVERIFY(folders.mkpath(u"other"_s));
    QVERIFY(QFile::link(folders.filePath(u"data"_s), folders.filePath(u"link"_s)));

    RunningInstance first(folders.filePath(u"data"_s));
    QCOMPARE(first.role(), RunningInstance::Role::primary);
    QSignalSpy requests(&first, &RunningInstance::requested);

    const RunningInstance second(folders.filePath(spelling));
    QCOMPARE(second.role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.first().first().toString(), RunningInstance::activateRequest);

    const RunningInstance third(folders.filePath(u"data"_s), u"something else"_s);
    QCOMPARE(third.role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 2);
    QCOMPARE(requests.last().first().toString(), u"something else"_s);
}

void TestRunningInstance::otherFolderRunsBesideIt()
{
    const QDir folders(m_folders.path());
    RunningInstance first(folders.filePath(u"one"_s));
    RunningInstance other(folders.filePath(u"two"_s));
    QCOMPARE(first.role(), RunningInstance::Role::primary);
    QCOMPARE(other.role(), RunningInstance::Role::primary);
    QVERIFY(RunningInstance::socketPath(folders.filePath(u"one"_s)) != RunningInstance::socketPath(folders.filePath(u"two"_s)));

    // Each later launch reaches the holder of its own folder.
    QSignalSpy toFirst(&first, &RunningInstance::requested);
    QSignalSpy toOther(&other, &RunningInstance::requested);
    QCOMPARE(RunningInstance(folders.filePath(u"two"_s)).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(toOther.size(), 1);
    QCOMPARE(toFirst.size(), 0);
}

void TestRunningInstance::folderIsFreeOnceTheHolderEnds()
{
    const QString folder = QDir(m_folders.path()).filePath(u"ended"_s);
    {
        const RunningInstance first(folder);
        QCOMPARE(first.role(), RunningInstance::Role::primary);
        QVERIFY(QFileInfo::exists(RunningInstance::socketPath(folder)));
    }
    QVERIFY(!QFileInfo::exists(RunningInstance::socketPath(folder)));
    RunningInstance next(folder);
    QCOMPARE(next.role(), RunningInstance::Role::primary);
    QSignalSpy requests(&next, &RunningInstance::requested);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 1);
}

// A holder that crashed left its socket; its lock went with the process. The next launch holds the folder
// instead of knocking on a door nobody opens.
void TestRunningInstance::deadHoldersSocketIsReplaced()
{
    const QString folder = QDir(m_folders.path()).filePath(u"crashed"_s);
    QVERIFY(QDir().mkpath(folder));
    QFile lock(RunningInstance::lockPath(folder));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    QVERIFY(leaveDeadSocket(RunningInstance::socketPath(folder)));

    RunningInstance launch(folder, RunningInstance::activateRequest, 200ms);
    QCOMPARE(launch.role(), RunningInstance::Role::primary);
    QSignalSpy requests(&launch, &RunningInstance::requested);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 1);
}

// A process holds the lock but never listens: the launch gives up after its limit and says it was not heard.
void TestRunningInstance::silentHolderLeavesTheLaunchUnanswered()
{
    const QString folder = QDir(m_folders.path()).filePath(u"silent"_s);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray lockPath = QFile::encodeName(RunningInstance::lockPath(folder));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

    const RunningInstance launch(folder, RunningInstance::activateRequest, 200ms);
    QCOMPARE(launch.role(), RunningInstance::Role::unanswered);
    ::close(lock);
}

// A holder that has begun to quit no longer answers, so nothing is handed to a copy that is going; a launch
// still waiting when the holder has ended holds the folder itself.
void TestRunningInstance::quittingHolderIsWaitedForThenReplaced()
{
    const QString folder = QDir(m_folders.path()).filePath(u"quitting"_s);
    {
        RunningInstance quitting(folder);
        QSignalSpy requests(&quitting, &RunningInstance::requested);
        quitting.stopAnswering();
        QVERIFY(!QFileInfo::exists(RunningInstance::socketPath(folder)));
        QCOMPARE(RunningInstance(folder, RunningInstance::activateRequest, 200ms).role(),
                 RunningInstance::Role::unanswered);
        QCoreApplication::processEvents();
        QCOMPARE(requests.size(), 0);
    }

    // A quitting holder in a process of its own, which lets go of the folder a moment after the launch.
    QProcess holder;
    holder.start(u"/usr/bin/flock"_s, {RunningInstance::lockPath(folder), u"sleep"_s, u"1"_s});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(isLockedElsewhere(RunningInstance::lockPath(folder)));
    const RunningInstance launch(folder, RunningInstance::activateRequest, 10s);
    QCOMPARE(launch.role(), RunningInstance::Role::primary);
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);
    QSignalSpy requests(&launch, &RunningInstance::requested);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 1);
}

// The lock lies in the data folder: a copy started from a session with another runtime folder (su, sudo, ssh)
// meets the holder instead of running beside it, and refuses, since it cannot reach the holder's socket.
void TestRunningInstance::folderIsHeldWhateverTheRuntimeFolder()
{
    const QString folder = QDir(m_folders.path()).filePath(u"sessions"_s);
    RunningInstance first(folder);
    QCOMPARE(first.role(), RunningInstance::Role::primary);
    QSignalSpy requests(&first, &RunningInstance::requested);

    const QTemporaryDir otherRuntime;
    QVERIFY(otherRuntime.isValid());
    const ScopedEnvironment session("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
    QVERIFY(RunningInstance::socketPath(folder).startsWith(otherRuntime.path()));
    const RunningInstance other(folder, RunningInstance::activateRequest, 200ms);
    QCOMPARE(other.role(), RunningInstance::Role::unanswered);
    QCoreApplication::processEvents();
    QCOMPARE(requests.size(), 0);
}

QTEST_GUILESS_MAIN(TestRunningInstance)
#include "tst_runninginstance.moc"
