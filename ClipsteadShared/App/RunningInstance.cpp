#include "ClipsteadShared/App/RunningInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A request is one short line; anything longer is no launch of ours.
constexpr qint64 maxRequestLength = 1024;

void warn(const QString &message)
{
    std::fprintf(stderr, "clipstead: %s\n", qPrintable(message));
}

// Connects to the holder's socket and writes the request. The holder may have taken the lock a moment ago
// and not be listening yet, so connecting is tried again until `limit` has passed.
bool handOver(const QString &base, const QString &request, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(base);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(request.toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)))
        || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

}

RunningInstance::RunningInstance(const QString &dataFolder, const QString &request,
                                 std::chrono::milliseconds answerLimit, QObject *parent)
    : QObject(parent)
{
    // Made now, as the store would make it next, so that every spelling of the folder resolves to one place.
    QDir().mkpath(dataFolder);
    const QString base = basePath(dataFolder);
    if (base.isEmpty()) {
        warn(QStringLiteral("no runtime folder; another copy over the same data would not be noticed."));
        return;
    }
    switch (claim(base)) {
    case Claim::held:
        listen(base);
        break;
    case Claim::heldElsewhere:
        m_role = handOver(base, request, answerLimit) ? Role::handedOver : Role::unanswered;
        if (m_role == Role::unanswered)
            warn(QStringLiteral("another copy runs over %1 but does not answer.").arg(dataFolder));
        break;
    case Claim::unavailable:
        break;
    }
}

RunningInstance::~RunningInstance()
{
    // The socket goes first, so a launch that takes the lock next finds no socket of ours.
    delete m_server;
    if (m_lock >= 0)
        ::close(m_lock);
}

QString RunningInstance::basePath(const QString &dataFolder)
{
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty())
        return {};
    const QFileInfo folder(dataFolder);
    const QString canonical = folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(folder.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256);
    return runtimeFolder + QStringLiteral("/clipstead-") + QString::fromLatin1(hash.toHex().left(16));
}

RunningInstance::Claim RunningInstance::claim(const QString &base)
{
    const QString lockPath = base + QStringLiteral(".lock");
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int error = errno;
    if (lock >= 0) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            m_lock = lock;
            return Claim::held;
        }
        error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK)
            return Claim::heldElsewhere;
    }
    warn(QStringLiteral("cannot lock %1 (%2); another copy over the same data would not be noticed.")
             .arg(lockPath, QString::fromLocal8Bit(std::strerror(error))));
    return Claim::unavailable;
}

void RunningInstance::listen(const QString &base)
{
    // Whatever socket lies there was left by a holder that ended without removing it: the lock was free.
    QLocalServer::removeServer(base);
    m_server = new QLocalServer;
    if (!m_server->listen(base)) {
        warn(QStringLiteral("cannot listen on %1 (%2); later launches over the same data will not reach this one.")
                 .arg(base, m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

void RunningInstance::readRequest(QLocalSocket *socket)
{
    if (socket->canReadLine()) {
        const QString request = QString::fromUtf8(socket->readLine(maxRequestLength)).trimmed();
        socket->disconnectFromServer();
        emit requested(request);
    } else if (socket->bytesAvailable() >= maxRequestLength) {
        socket->abort();
    }
}
