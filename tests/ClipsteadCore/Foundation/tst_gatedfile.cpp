// A file read as a device through the process's gate: its bytes as they are, each read in turn behind an earlier
// read of the file, and every wait for an answer ended by a cancel or by the bound, the reader then told once that
// the file is not answering. Where the kernel lets a test stall a file for real, it does: the open of a named pipe
// waits for a writer.

#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadCore/Foundation/GatedFile.h"
#include "support/HeldFileRead.h"
#include "support/OpenDescriptors.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the device says once a read has waited out a bound of 0.2 seconds.
QString notAnsweringText(const QString &path)
{
    return u"“%1” is not answering: a read of it has not returned in 0.2 seconds."_s.arg(path);
}

// Bytes that differ at every offset a read may start from.
QByteArray pattern(qsizetype length, int seed)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype index = 0; index < length; ++index)
        bytes[index] = char((index * 7 + seed) % 251);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A read of `length` bytes from `file` on a thread of its own, as a media player's reading thread reads.
struct ReadingThread
{
    ReadingThread(GatedFile &file, qint64 length)
        : thread(QThread::create([this, &file, length] { read = file.read(length); }))
    {
        thread->start();
    }
    ~ReadingThread() { thread->wait(); }

    // Whether the read is still waiting after a moment: one that does not wait returns at once.
    bool keepsWaiting() { return !thread->wait(300); }
    bool returns() { return thread->wait(10000); }

    QByteArray read;
    std::unique_ptr<QThread> thread;
};

}

class GatedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsTheFileAsItIs_data();
    void readsTheFileAsItIs();
    void readsInTurnBehindAnEarlierReadOfTheFile();
    void givesUpWaitingForAReadThatDoesNotReturn_data();
    void givesUpWaitingForAReadThatDoesNotReturn();
    void anOpenThatDoesNotAnswerIsKnownAndClosedOnceItReturns();

private:
    QTemporaryDir m_folder;
    QString m_path;
};

void GatedFileTest::init()
{
    QVERIFY(m_folder.isValid());
    m_path = m_folder.filePath(u"clip.mp4"_s);
    QVERIFY(writeFile(m_path, pattern(100'000, 0)));
}

void GatedFileTest::readsTheFileAsItIs_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("its beginning") << qint64(0) << qint64(32768) << qint64(32768);
    QTest::newRow("its middle") << qint64(40'000) << qint64(1000) << qint64(1000);
    QTest::newRow("across its end") << qint64(99'000) << qint64(32768) << qint64(1000);
    QTest::newRow("at its end") << qint64(100'000) << qint64(10) << qint64(0);
}

void GatedFileTest::readsTheFileAsItIs()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(qint64, expected);
    GatedFile file(m_path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.size(), qint64(100'000));

    QVERIFY(file.seek(offset));
    const QByteArray read = file.read(length);
    QCOMPARE(read.size(), expected);
    QCOMPARE(read, pattern(100'000, 0).mid(offset, length));
    QCOMPARE(file.atEnd(), offset + length >= 100'000);
    QVERIFY(!FileReadGate::shared().isReading(m_path));
}

// The file is written anew while an earlier read of it has not returned: the device's read waits for it, and so
// reads the file as that read left it, never around it.
void GatedFileTest::readsInTurnBehindAnEarlierReadOfTheFile()
{
    GatedFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    HeldFileRead held(m_path, [this] { writeFile(m_path, pattern(100'000, 1)); });

    ReadingThread reading(file, 10);
    QVERIFY(reading.keepsWaiting());
    held.letGo();
    QVERIFY(reading.returns());
    QCOMPARE(reading.read, pattern(10, 1));
}

void GatedFileTest::givesUpWaitingForAReadThatDoesNotReturn_data()
{
    QTest::addColumn<bool>("cancels"); // else waits out the bound
    QTest::newRow("cancelled") << true;
    QTest::newRow("not answered within the bound") << false;
}

void GatedFileTest::givesUpWaitingForAReadThatDoesNotReturn()
{
    QFETCH(bool, cancels);
    GatedFile file(m_path, cancels ? std::chrono::milliseconds(600'000) : std::chrono::milliseconds(200));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QSignalSpy failures(&file, &GatedFile::failed);
    HeldFileRead held(m_path, [] {});

    {
        ReadingThread reading(file, 10);
        if (cancels) {
            QVERIFY(reading.keepsWaiting());
            file.cancel();
        }
        QVERIFY(reading.returns());
        QVERIFY(reading.read.isEmpty());
    }
    const QString notAnswering = notAnsweringText(m_path);
    QCOMPARE(failures.size(), cancels ? 0 : 1);
    if (!cancels) {
        QCOMPARE(failures.first().first().toString(), notAnswering);
        QCOMPARE(file.errorString(), notAnswering);
    }
    // Every later read fails at once, and the reader is told no more.
    QCOMPARE(file.read(10), QByteArray());
    QCOMPARE(failures.size(), cancels ? 0 : 1);
    QVERIFY(FileReadGate::shared().isReading(m_path));
}

// A named pipe opened for reading waits in the kernel until a writer comes. While it waits, the gate knows the
// file as being read, so nothing opens it again; the device gives up after its bound; once the open returns, long
// after the device has gone, what it opened is closed and the gate lets the file be.
void GatedFileTest::anOpenThatDoesNotAnswerIsKnownAndClosedOnceItReturns()
{
    const QString pipe = m_folder.filePath(u"pipe.mp4"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        GatedFile file(pipe, std::chrono::milliseconds(200));
        QSignalSpy failures(&file, &GatedFile::failed);
        QVERIFY(!file.open(QIODevice::ReadOnly));
        QCOMPARE(file.errorString(), notAnsweringText(pipe));
        QCOMPARE(failures.size(), 1);
        QVERIFY(FileReadGate::shared().isReading(pipe));
    }

    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY2(writer >= 0, "the open for reading no longer waits");
    ::close(writer);
    QTRY_VERIFY(!FileReadGate::shared().isReading(pipe));
    QTRY_COMPARE(OpenDescriptors::filePositions(pipe), QList<qint64>());
}

QTEST_GUILESS_MAIN(GatedFileTest)
#include "tst_gatedfile.moc"
