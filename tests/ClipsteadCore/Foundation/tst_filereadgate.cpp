// One read of a file at a time: a read that has not returned holds every later read of that file back, whatever
// the path is spelled like, and no other; each read runs once, on its asker's pool, and its result or failure
// reaches its asker. The reads block on what the test controls, never on time.
#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A read that does not return until the test lets it, as one of a share that stopped answering. It is declared
// before the pool its read runs on, and let go (`answering()`) after it, so that the read returns before the
// pool waits for it, and finds everything it touches still there, whether the test got that far or failed.
struct StalledRead
{
    QSemaphore started;
    QSemaphore answer;
    std::atomic<bool> returned = false;

    auto answering()
    {
        return qScopeGuard([this] { answer.release(); });
    }

    auto read(int result)
    {
        return [this, result] {
            started.release();
            answer.acquire();
            returned = true;
            return result;
        };
    }
};

}

class FileReadGateTest : public QObject
{
    Q_OBJECT

private slots:
    void holdsALaterReadOfTheSameFileUntilTheEarlierReturns();
    void deliversEveryResultInTurnOnItsAskersPool();
    void aReadThatThrowsStillEndsItsTurn();
    void neverReadsOneFileTwiceAtOnce();
    void knowsAFileByItsCleanedAbsolutePath_data();
    void knowsAFileByItsCleanedAbsolutePath();
};

void FileReadGateTest::holdsALaterReadOfTheSameFileUntilTheEarlierReturns()
{
    FileReadGate gate;
    StalledRead stalled;
    std::atomic<int> laterRuns = 0;
    bool laterSawEarlierReturn = false;
    // Two threads: were the later read of the stalled file not held, it would take the free one before the read
    // of the other file given after it.
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    const auto answering = stalled.answering();

    QFuture<int> earlier = gate.read(u"/share/clip.mp4"_s, pool, stalled.read(1));
    stalled.started.acquire();
    QFuture<int> later = gate.read(u"/share/./films/../clip.mp4"_s, pool, [&] {
        ++laterRuns;
        laterSawEarlierReturn = stalled.returned;
        return 2;
    });
    QFuture<int> other = gate.read(u"/share/clip.txt"_s, pool, [] { return 3; });
    QCOMPARE(other.result(), 3);

    QCOMPARE(laterRuns.load(), 0);
    QVERIFY(!later.isFinished());
    QVERIFY(gate.isReading(u"/share/clip.mp4"_s));
    QVERIFY(gate.isReading(u"/share//clip.mp4"_s));
    QVERIFY(!gate.isReading(u"/share/clip.txt"_s));
    QVERIFY(!gate.isReading(u"/share/other.mp4"_s));

    stalled.answer.release();
    QCOMPARE(earlier.result(), 1);
    QCOMPARE(later.result(), 2);
    QCOMPARE(laterRuns.load(), 1);
    QVERIFY(laterSawEarlierReturn);
    QVERIFY(!gate.isReading(u"/share/clip.mp4"_s));
}

void FileReadGateTest::deliversEveryResultInTurnOnItsAskersPool()
{
    FileReadGate gate;
    StalledRead stalled;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<bool> onAskersPool;
    QThreadPool first;
    QThreadPool second;
    const auto answering = stalled.answering();
    QFuture<int> earliest = gate.read(u"/share/clip.mp4"_s, first, stalled.read(0));
    stalled.started.acquire();

    QList<QFuture<int>> waiting;
    for (int asker = 1; asker <= 6; ++asker) {
        QThreadPool &pool = asker % 2 ? first : second;
        waiting.append(gate.read(u"/share/clip.mp4"_s, pool, [&, asker, &pool = std::as_const(pool)] {
            const std::lock_guard lock(mutex);
            order.push_back(asker);
            onAskersPool.push_back(pool.contains(QThread::currentThread()));
            return asker * 10;
        }));
    }
    QVERIFY(order.empty());

    stalled.answer.release();
    QCOMPARE(earliest.result(), 0);
    for (int asker = 1; asker <= 6; ++asker)
        QCOMPARE(waiting[asker - 1].result(), asker * 10);
    QCOMPARE(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(onAskersPool, std::vector<bool>(6, true));
    QVERIFY(!gate.isReading(u"/share/clip.mp4"_s));
}

void FileReadGateTest::aReadThatThrowsStillEndsItsTurn()
{
    FileReadGate gate;
    StalledRead stalled;
    QThreadPool pool;
    const auto answering = stalled.answering();
    QFuture<int> throwing = gate.read(u"/share/clip.mp4"_s, pool, [&]() -> int {
        stalled.started.release();
        stalled.answer.acquire();
        throw std::runtime_error("Input/output error");
    });
    stalled.started.acquire();
    QFuture<int> next = gate.read(u"/share/clip.mp4"_s, pool, [] { return 7; });

    stalled.answer.release();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, throwing.waitForFinished());
    QCOMPARE(next.result(), 7);
    QVERIFY(!gate.isReading(u"/share/clip.mp4"_s));
}

void FileReadGateTest::neverReadsOneFileTwiceAtOnce()
{
    // Many threads ask at once for a few files; each file's reads note whether another read of it was under way.
    FileReadGate gate;
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    constexpr int files = 3;
    constexpr int askers = 6;
    constexpr int readsEach = 60;
    std::atomic<int> readingNow[files] = {};
    std::atomic<int> overlaps = 0;
    std::atomic<int> runs = 0;

    std::mutex mutex;
    QList<QFuture<int>> futures;
    QList<QThread *> threads;
    for (int asker = 0; asker < askers; ++asker) {
        threads.append(QThread::create([&, asker] {
            for (int i = 0; i < readsEach; ++i) {
                const int file = (asker + i) % files;
                QFuture<int> future = gate.read(u"/share/%1.mp4"_s.arg(file), pool, [&, file, i] {
                    if (readingNow[file]++ != 0)
                        ++overlaps;
                    ++runs;
                    QThread::yieldCurrentThread();
                    --readingNow[file];
                    return i;
                });
                const std::lock_guard lock(mutex);
                futures.append(future);
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
    int delivered = 0;
    for (QFuture<int> &future : futures) {
        future.waitForFinished();
        delivered += future.resultCount();
    }
    QCOMPARE(overlaps.load(), 0);
    QCOMPARE(runs.load(), askers * readsEach);
    QCOMPARE(delivered, askers * readsEach);
    for (int file = 0; file < files; ++file)
        QVERIFY(!gate.isReading(u"/share/%1.mp4"_s.arg(file)));
}

void FileReadGateTest::knowsAFileByItsCleanedAbsolutePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("already clean") << u"/share/clip.mp4"_s << u"/share/clip.mp4"_s;
    QTest::newRow("doubled and trailing slashes") << u"//share//films/"_s << u"/share/films"_s;
    QTest::newRow("dots") << u"/share/./films/../clip.mp4"_s << u"/share/clip.mp4"_s;
    QTest::newRow("relative") << u"films/clip.mp4"_s << QDir::currentPath() + u"/films/clip.mp4"_s;
    QTest::newRow("a link is not followed") << u"/proc/self/cwd/clip.mp4"_s << u"/proc/self/cwd/clip.mp4"_s;
}

void FileReadGateTest::knowsAFileByItsCleanedAbsolutePath()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(FileReadGate::keyOf(path), key);
}

QTEST_MAIN(FileReadGateTest)
#include "tst_filereadgate.moc"
