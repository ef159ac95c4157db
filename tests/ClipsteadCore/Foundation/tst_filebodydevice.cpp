/*
 * Tests FileBodyDevice, which presents a fixed head, the bytes of a content device and a fixed
 * tail as one readable, seekable body whose size is their sum. Each case reads the body in pieces
 * of different sizes, seeks across part borders, or opens it on devices it must refuse. The last
 * case uploads a large computed body through HttpClient to a local TCP peer. PatternDevice reports
 * the largest read asked of the content. DigestingPeer hashes what arrives and tracks how far the
 * body's position ran ahead of it.
 */
#include "ClipsteadCore/Foundation/FileBodyDevice.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "support/Coroutines.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A multipart part header ending in its blank line, and the closing boundary, wrapped around the
// content.
const QByteArray head = "--B\r\nContent-Type: video/mp4\r\n\r\n";
const QByteArray tail = "\r\n--B--\r\n";

char patternByte(qint64 index)
{
    // The byte depends on its index and, through index >> 9, on its 512-byte block, so bytes read
    // from the wrong offset rarely match.
    return char((index * 131 + (index >> 9)) & 0xff);
}

QByteArray pattern(qint64 size)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = patternByte(i);
    return bytes;
}

// A random-access stand-in for a large video: its bytes are computed, and it notes the largest piece it was
// ever asked for, so a test sees whether anything read it whole.
class PatternDevice : public QIODevice
{
public:
    explicit PatternDevice(qint64 size)
        : m_size(size)
    {
    }

    // Unbuffered makes each read() reach readData with the caller's own size, so m_largestRead
    // records what was asked and not an internal buffer's fill.
    bool open(OpenMode mode) override { return QIODevice::open(mode | Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    qint64 largestRead() const { return m_largestRead; }

protected:
    qint64 readData(char *data, qint64 maximum) override
    {
        // Records the size asked before it is clipped to what remains.
        m_largestRead = std::max(m_largestRead, maximum);
        // Returns 0 at the end, which ends the caller's read loop.
        const qint64 count = std::min(maximum, m_size - pos());
        for (qint64 i = 0; i < count; ++i)
            data[i] = patternByte(pos() + i);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
    qint64 m_largestRead = 0;
};

// A peer that takes one request body as it arrives, keeps only its digest, and notes after every piece how
// far the sender's reading ran ahead of what had arrived.
class DigestingPeer : public QObject
{
public:
    // Keeps a reference to the body, which must outlive the peer; its pos() is read after every
    // piece arrives.
    DigestingPeer(const QIODevice &body, qint64 bodySize)
        : m_body(body)
        , m_bodySize(bodySize)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
        });
        // Port 0 lets the system pick a free port, which url() then reports.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(m_server.serverPort())); }
    qint64 received() const { return m_received; }
    QByteArray digest() const { return m_digest.result(); }
    qint64 largestLead() const { return m_largestLead; }

private:
    // Bytes up to and including the first blank line are the request head and are not counted.
    // Whatever follows it in the same piece is the first part of the body.
    void take(QTcpSocket *socket)
    {
        QByteArray bytes = socket->readAll();
        if (!m_headDone) {
            m_head += bytes;
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_headDone = true;
            bytes = m_head.mid(end + 4);
        }
        m_received += bytes.size();
        m_digest.addData(bytes);
        // The lead is the body's read position minus the bytes that have arrived, so it measures
        // what the sender read but had not yet delivered.
        m_largestLead = std::max(m_largestLead, m_body.pos() - m_received);
        // Replies only when exactly the announced size has arrived. Until then the client's
        // request does not finish.
        if (m_received == m_bodySize)
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }

    const QIODevice &m_body;
    qint64 m_bodySize;
    QTcpServer m_server;
    QByteArray m_head;
    bool m_headDone = false;
    qint64 m_received = 0;
    qint64 m_largestLead = 0;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
};

}

class FileBodyDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsHeadContentAndTailInAnyPieces_data();
    void readsHeadContentAndTailInAnyPieces();
    void seeksIntoEveryPart();
    void refusesWhatItCannotSendWhole();
    void streamsALargeBodyWithoutHoldingIt();

private:
    QString writeFile(const QString &name, const QByteArray &content);
    QTemporaryDir m_folder;
};

void FileBodyDeviceTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Keeps the client from sending the local requests through any configured proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

QString FileBodyDeviceTest::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    // A failed open or a short write stops the whole test run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void FileBodyDeviceTest::readsHeadContentAndTailInAnyPieces_data()
{
    QTest::addColumn<qint64>("contentSize");
    QTest::addColumn<qint64>("piece");

    // With empty content the body is only head followed by tail.
    QTest::newRow("empty file, byte by byte") << qint64(0) << qint64(1);
    QTest::newRow("empty file, large pieces") << qint64(0) << qint64(4096);
    QTest::newRow("one byte") << qint64(1) << qint64(1);
    // Pieces of 7 bytes do not divide the head's size, so pieces straddle both borders.
    QTest::newRow("odd pieces across every border") << qint64(100000) << qint64(7);
    QTest::newRow("pieces larger than the head") << qint64(100000) << qint64(65536);
    QTest::newRow("one piece for everything") << qint64(100000) << qint64(1 << 20);
}

void FileBodyDeviceTest::readsHeadContentAndTailInAnyPieces()
{
    QFETCH(qint64, contentSize);
    QFETCH(qint64, piece);
    const QByteArray content = pattern(contentSize);
    const QString path = writeFile(QStringLiteral("content.bin"), content);
    FileBodyDevice body(head, std::make_unique<QFile>(path), tail);
    QVERIFY(body.open(QIODevice::ReadOnly));
    QVERIFY(!body.isSequential());
    const QByteArray expected = head + content + tail;
    QCOMPARE(body.size(), expected.size());

    // Read twice: a body sent again after a refused token must carry the same bytes.
    for (int round = 0; round < 2; ++round) {
        QByteArray read;
        for (;;) {
            // An empty result means the end of the body.
            const QByteArray next = body.read(piece);
            if (next.isEmpty())
                break;
            QVERIFY(next.size() <= piece);
            read += next;
        }
        QCOMPARE(read.size(), expected.size());
        QVERIFY(read == expected);
        QVERIFY(body.atEnd());
        // reset() returns to position 0, so the second round must read the same bytes again.
        QVERIFY(body.reset());
    }
}

void FileBodyDeviceTest::seeksIntoEveryPart()
{
    const QByteArray content = pattern(5000);
    FileBodyDevice body(head, std::make_unique<QFile>(writeFile(QStringLiteral("seek.bin"), content)), tail);
    QVERIFY(body.open(QIODevice::ReadOnly));
    const QByteArray expected = head + content + tail;
    const qint64 contentStart = head.size();
    const qint64 tailStart = contentStart + content.size();
    // Positions at, just before and just after each border, including size() itself, where
    // readAll() gives nothing.
    for (const qint64 position : {qint64(0), qint64(3), contentStart, contentStart + 50, tailStart - 1, tailStart,
                                  tailStart + 2, body.size() - 1, body.size()}) {
        QVERIFY(body.seek(position));
        QCOMPARE(body.pos(), position);
        QCOMPARE(body.readAll(), expected.mid(position));
    }
    // Seeking outside 0 to size() must fail.
    QVERIFY(!body.seek(-1));
    QVERIFY(!body.seek(body.size() + 1));
}

void FileBodyDeviceTest::refusesWhatItCannotSendWhole()
{
    const QString path = writeFile(QStringLiteral("refuse.bin"), pattern(10000));

    FileBodyDevice missing(head, std::make_unique<QFile>(m_folder.filePath(QStringLiteral("absent.bin"))), tail);
    QVERIFY(!missing.open(QIODevice::ReadOnly));

    FileBodyDevice writable(head, std::make_unique<QFile>(path), tail);
    // Only read-only opening is accepted.
    QVERIFY(!writable.open(QIODevice::ReadWrite));

    // A stream has no length to announce and cannot be rewound.
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("true"));
    QVERIFY(process->waitForStarted());
    // Ownership moves to the body, so a raw pointer is kept for waiting on the process afterwards.
    QProcess *stream = process.get();
    FileBodyDevice sequential(head, std::move(process), tail);
    QVERIFY(!sequential.open(QIODevice::ReadOnly));
    // Lets the process exit before its QProcess is destroyed with the body.
    stream->waitForFinished();

    // A file that shrinks while it is sent ends the read with an error instead of a short body.
    FileBodyDevice shrinking(head, std::make_unique<QFile>(path), tail);
    QVERIFY(shrinking.open(QIODevice::ReadOnly));
    // The file shrinks after open, so the size announced at open is now more than the file holds.
    // Content offset 4000 is the file's new end.
    QVERIFY(QFile::resize(path, 4000));
    QVERIFY(shrinking.seek(head.size() + 4000));
    char byte;
    // The read is expected to fail with -1 rather than return 0 or skip to the tail.
    QCOMPARE(shrinking.read(&byte, 1), qint64(-1));
}

void FileBodyDeviceTest::streamsALargeBodyWithoutHoldingIt()
{
    // 256 MiB of content.
    constexpr qint64 contentSize = 256LL << 20;
    auto content = std::make_unique<PatternDevice>(contentSize);
    // This reference reads largestRead() after ownership of the device moves into the body.
    const PatternDevice &source = *content;
    auto body = std::make_shared<FileBodyDevice>(head, std::move(content), tail);
    QVERIFY(body->open(QIODevice::ReadOnly));

    QCryptographicHash expected(QCryptographicHash::Sha256);
    expected.addData(head);
    {
        // A second device with the same size yields the same bytes, so it gives the expected
        // digest in 1 MiB pieces without keeping the content.
        PatternDevice copy(contentSize);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QByteArray piece;
        while (!(piece = copy.read(1 << 20)).isEmpty())
            expected.addData(piece);
    }
    expected.addData(tail);

    DigestingPeer peer(*body, body->size());
    HttpClient client;
    HttpClient::Request request;
    request.method = "POST";
    request.url = peer.url();
    // Content-Length comes from the body's size, which the peer also waits for.
    request.headers = {{"Content-Length", QByteArray::number(body->size())}};
    request.bodyDevice = body;
    // Waits up to 240 seconds. The peer sends 200 only after the full body arrived.
    QCOMPARE(Coroutines::wait(client.send(request), 240s).statusCode, 200);

    QCOMPARE(peer.received(), body->size());
    QCOMPARE(peer.digest(), expected.result());
    // Read in small pieces, and never far ahead of what the peer had: the body was not gathered in memory.
    QVERIFY2(source.largestRead() <= (1 << 20), QByteArray::number(source.largestRead()).constData());
    QVERIFY2(peer.largestLead() <= (32LL << 20), QByteArray::number(peer.largestLead()).constData());
    qInfo("largest read %lld bytes, largest lead %lld bytes", source.largestRead(), peer.largestLead());
}

QTEST_GUILESS_MAIN(FileBodyDeviceTest)
#include "tst_filebodydevice.moc"
