#include "ClipsteadShared/App/RunningInstance.h"
#include "support/FileLocks.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Launches over one data folder, played by several instances in one process: the lock is held per open file,
// so a second claim in the same process meets the first just as another process would. A holder that must
// answer runs in a thread of its own, as another process's main thread would, while a launch waits in the test's.
namespace {

// A socket file at `path`, bound; -1 when it cannot be made.
int boundSocket(const QString &path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return socket;
    ::close(socket);
    return -1;
}

// What a holder that ended without a word leaves behind: a socket file that nobody listens on.
bool leaveDeadSocket(const QString &path)
{
    const int socket = boundSocket(path);
    ::close(socket);
    return socket >= 0 && QFileInfo::exists(path);
}

// A holder whose main thread takes no request: the system accepts connections for it, and nothing reads them.
int listenWithoutTaking(const QString &path)
{
    const int socket = boundSocket(path);
    if (socket >= 0 && ::listen(socket, 8) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Takes the lock of `folder` as another holder would; -1 when it cannot.
int holdLock(const QString &folder)
{
    const QByteArray path = QFile::encodeName(RunningInstance::lockPath(folder));
    const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

// A running copy over `folder` in a thread of its own, with the requests it took.
class HolderThread : public QThread
{
public:
    explicit HolderThread(const QString &folder)
        : m_folder(folder)
    {
        start();
        m_started.acquire();
    }
    ~HolderThread() override
    {
        quit();
        wait();
    }

    RunningInstance::Role role() const { return m_role; }
    QStringList requests() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_requests;
    }

protected:
    void run() override
    {
        RunningInstance instance(m_folder);
        m_role = instance.role();
        connect(&instance, &RunningInstance::requested, &instance, [this](const QString &request) {
            const QMutexLocker locker(&m_mutex);
            m_requests << request;
        });
        m_started.release();
        exec();
    }

private:
    const QString m_folder;
    QSemaphore m_started;
    RunningInstance::Role m_role = RunningInstance::Role::unanswered;
    mutable QMutex m_mutex;
    QStringList m_requests;
};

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
    void silentHolderLeavesTheLaunchUnanswered_data();
    void silentHolderLeavesTheLaunchUnanswered();
    void quittingHolderIsWaitedForThenReplaced();
    void holderQuittingWithTheRequestUnreadIsReplaced();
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

    const HolderThread first(folders.filePath(u"data"_s));
    QCOMPARE(first.role(), RunningInstance::Role::primary);

    const RunningInstance second(folders.filePath(spelling));
    QCOMPARE(second.role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(first.requests(), QStringList{RunningInstance::activateRequest});

    const RunningInstance third(folders.filePath(u"data"_s), u"something else"_s);
    QCOMPARE(third.role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(first.requests(), (QStringList{RunningInstance::activateRequest, u"something else"_s}));
}

void TestRunningInstance::otherFolderRunsBesideIt()
{
    const QDir folders(m_folders.path());
    const HolderThread first(folders.filePath(u"one"_s));
    const HolderThread other(folders.filePath(u"two"_s));
    QCOMPARE(first.role(), RunningInstance::Role::primary);
    QCOMPARE(other.role(), RunningInstance::Role::primary);
    QVERIFY(RunningInstance::socketPath(folders.filePath(u"one"_s)) != RunningInstance::socketPath(folders.filePath(u"two"_s)));

    // Each later launch reaches the holder of its own folder.
    QCOMPARE(RunningInstance(folders.filePath(u"two"_s)).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(other.requests().size(), 1);
    QCOMPARE(first.requests().size(), 0);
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
    const HolderThread next(folder);
    QCOMPARE(next.role(), RunningInstance::Role::primary);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(next.requests().size(), 1);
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

    const HolderThread launch(folder);
    QCOMPARE(launch.role(), RunningInstance::Role::primary);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(launch.requests().size(), 1);
}

void TestRunningInstance::silentHolderLeavesTheLaunchUnanswered_data()
{
    QTest::addColumn<bool>("listens");
    QTest::newRow("never listens") << false;
    // Its main thread busy, or stopped: the system takes the connection and the request for it.
    QTest::newRow("listens but takes no request") << true;
}

// A process holds the lock but takes no request: the launch is not handed over on a request merely written,
// gives up after its limit and says it was not heard.
void TestRunningInstance::silentHolderLeavesTheLaunchUnanswered()
{
    QFETCH(bool, listens);
    const QString folder = QDir(m_folders.path()).filePath(u"silent"_s);
    QVERIFY(QDir().mkpath(folder));
    const int lock = holdLock(folder);
    QVERIFY(lock >= 0);
    const int listener = listens ? listenWithoutTaking(RunningInstance::socketPath(folder)) : -1;
    QCOMPARE(listener >= 0, listens);

    const RunningInstance launch(folder, RunningInstance::activateRequest, 300ms);
    QCOMPARE(launch.role(), RunningInstance::Role::unanswered);
    if (listener >= 0)
        ::close(listener);
    ::close(lock);
    QFile::remove(RunningInstance::socketPath(folder));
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
    QTRY_VERIFY(FileLocks::isLockedElsewhere(RunningInstance::lockPath(folder)));
    const HolderThread launch(folder);
    QCOMPARE(launch.role(), RunningInstance::Role::primary);
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);
    QCOMPARE(RunningInstance(folder).role(), RunningInstance::Role::handedOver);
    QTRY_COMPARE(launch.requests().size(), 1);
}

// The holder began to quit with the launch's request still unread: the request goes with the connection, and
// the launch, counting the holder as ending, waits for the folder and holds it instead of ending unheard.
void TestRunningInstance::holderQuittingWithTheRequestUnreadIsReplaced()
{
    const QString folder = QDir(m_folders.path()).filePath(u"unread"_s);
    QVERIFY(QDir().mkpath(folder));
    const int lock = holdLock(folder);
    const int listener = listenWithoutTaking(RunningInstance::socketPath(folder));
    QVERIFY(lock >= 0 && listener >= 0);
    std::thread quitting([listener, lock] {
        pollfd connection{listener, POLLIN, 0};
        ::poll(&connection, 1, 60000);
        ::close(listener);
        ::close(lock);
    });

    const RunningInstance launch(folder, RunningInstance::activateRequest, 10s);
    quitting.join();
    QCOMPARE(launch.role(), RunningInstance::Role::primary);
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
