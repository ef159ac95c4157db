#include "ClipsteadShared/App/RunningInstance.h"

#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadShared/App/AppState.h"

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
#include <limits>

namespace {

// A request is one short line; anything longer is no launch of ours.
constexpr qint64 maxRequestLength = 1024;
// What the holder answers once it has taken a request.
constexpr char takenAnswer[] = "taken\n";
// How long one attempt to reach the holder may take; a holder that listens answers at once.
constexpr int connectLimitMs = 1000;
// The pause between two attempts to reach the holder or to take its place.
constexpr unsigned long retryPauseMs = 50;

void warn(const QString &message)
{
    std::fprintf(stderr, "clipstead: %s\n", qPrintable(message));
}

// Connects to the holder's socket, writes the request and waits for the holder to say it took it, within what
// is left of `deadline`. Only that answer counts: a request the holder had not read when it began to quit is
// lost with the connection, and the holder is ending.
bool handOver(const QString &socketPath, const QString &request, const QDeadlineTimer &deadline)
{
    const auto remainingMs = [&deadline](qint64 most) {
        return int(std::clamp<qint64>(deadline.remainingTime(), 0, most));
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remainingMs(connectLimitMs)))
        return false;
    socket.write(request.toUtf8() + '\n');
    // A holder that is busy, or stopped, answers late: the launch waits for it as long as for a holder that is
    // ending its children.
    while (!socket.canReadLine() && socket.waitForReadyRead(remainingMs(std::numeric_limits<int>::max()))) {
    }
    return socket.canReadLine() && socket.readLine(maxRequestLength) == takenAnswer;
}

}

const std::chrono::milliseconds RunningInstance::defaultWaitLimit =
    ProcessGroupReaper::endingLimit + AppState::quitSaveLimit + std::chrono::seconds(5);

RunningInstance::RunningInstance(const QString &dataFolder, const QString &request, std::chrono::milliseconds waitLimit,
                                 QObject *parent)
    : QObject(parent)
{
    // Made now, as the store would make it next, so that the lock has a place and every spelling of the
    // folder resolves to one socket.
    QDir().mkpath(dataFolder);
    const QString socket = socketPath(dataFolder);
    const QDeadlineTimer deadline(waitLimit);
    // The holder may have taken the lock a moment ago and not listen yet, or be quitting and about to let go.
    for (;;) {
        switch (claim(lockPath(dataFolder))) {
        case Claim::held:
            listen(socket);
            return;
        case Claim::unavailable:
            return;
        case Claim::heldElsewhere:
            break;
        }
        if (!socket.isEmpty() && handOver(socket, request, deadline)) {
            m_role = Role::handedOver;
            return;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(retryPauseMs);
    }
    m_role = Role::unanswered;
    if (!socket.isEmpty() && QFileInfo::exists(socket))
        warn(QStringLiteral("another copy runs over %1 but does not answer.").arg(dataFolder));
    else
        warn(QStringLiteral("another copy over %1 is ending, or runs in another session; start again once it has ended.")
                 .arg(dataFolder));
}

RunningInstance::~RunningInstance()
{
    // The socket goes first, so a launch that takes the lock next finds no socket of ours.
    stopAnswering();
    if (m_lock >= 0)
        ::close(m_lock);
}

void RunningInstance::stopAnswering()
{
    // Closing removes the socket file.
    delete m_server;
    m_server = nullptr;
}

QString RunningInstance::lockPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("clipstead.lock"));
}

QString RunningInstance::socketPath(const QString &dataFolder)
{
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty())
        return {};
    const QFileInfo folder(dataFolder);
    const QString canonical = folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(folder.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256);
    return runtimeFolder + QStringLiteral("/clipstead-") + QString::fromLatin1(hash.toHex().left(16));
}

RunningInstance::Claim RunningInstance::claim(const QString &path)
{
    const int lock = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
             .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    return Claim::unavailable;
}

void RunningInstance::listen(const QString &socket)
{
    if (socket.isEmpty()) {
        warn(QStringLiteral("no runtime folder; later launches over the same data will not reach this one."));
        return;
    }
    // Whatever socket lies there was left by a holder that ended without removing it: the lock was free.
    QLocalServer::removeServer(socket);
    m_server = new QLocalServer;
    if (!m_server->listen(socket)) {
        warn(QStringLiteral("cannot listen on %1 (%2); later launches over the same data will not reach this one.")
                 .arg(socket, m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *connection = m_server->nextPendingConnection()) {
            connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
            connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readRequest(connection); });
            readRequest(connection);
        }
    });
}

void RunningInstance::readRequest(QLocalSocket *socket)
{
    if (socket->canReadLine()) {
        const QString request = QString::fromUtf8(socket->readLine(maxRequestLength)).trimmed();
        socket->write(takenAnswer);
        socket->disconnectFromServer();
        emit requested(request);
    } else if (socket->bytesAvailable() >= maxRequestLength) {
        socket->abort();
    }
}
