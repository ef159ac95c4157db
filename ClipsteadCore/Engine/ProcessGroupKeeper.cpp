#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

extern char **environ;

namespace {

QString systemError(const QString &what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// A copy of `descriptor` above the ones the keeper is started with, so that putting one in its place never
// overwrites another.
int copyAboveKeeperDescriptors(int descriptor)
{
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, ProcessGroupKeeperMessage::heldDescriptor + 1);
}

}

std::unique_ptr<ProcessGroupKeeper> ProcessGroupKeeper::start(const QString &program, int heldDescriptor,
                                                              QString &error)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = systemError(QStringLiteral("socketpair"), errno);
        return nullptr;
    }
    const int keeperEnd = copyAboveKeeperDescriptors(ends[1]);
    const int held = heldDescriptor >= 0 ? copyAboveKeeperDescriptors(heldDescriptor) : -1;
    const int copyError = errno;
    ::close(ends[1]);
    const auto closeCopies = qScopeGuard([keeperEnd, held] {
        for (const int copy : {keeperEnd, held}) {
            if (copy >= 0)
                ::close(copy);
        }
    });
    if (keeperEnd < 0 || (heldDescriptor >= 0 && held < 0)) {
        error = systemError(QStringLiteral("fcntl"), copyError);
        ::close(ends[0]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, keeperEnd, ProcessGroupKeeperMessage::socketDescriptor);
    if (held >= 0)
        posix_spawn_file_actions_adddup2(&actions, held, ProcessGroupKeeperMessage::heldDescriptor);
    // A session of its own: a terminal's Ctrl+C or hang-up, meant for the application, must not end it too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    const QByteArray path = QFile::encodeName(program);
    char *const arguments[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t process = 0;
    const int spawnError = ::posix_spawn(&process, path.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        error = systemError(program, spawnError);
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<ProcessGroupKeeper>(new ProcessGroupKeeper(ends[0], process));
}

ProcessGroupKeeper::ProcessGroupKeeper(int socket, pid_t process)
    : m_socket(socket)
    , m_process(process)
{
}

ProcessGroupKeeper::~ProcessGroupKeeper()
{
    ::close(m_socket);
}

void ProcessGroupKeeper::keep(qint64 group)
{
    tell(ProcessGroupKeeperMessage::keep, group);
}

void ProcessGroupKeeper::release(qint64 group)
{
    tell(ProcessGroupKeeperMessage::release, group);
}

void ProcessGroupKeeper::tell(ProcessGroupKeeperMessage::Kind kind, qint64 group)
{
    if (m_lost || group <= 0 || group > std::numeric_limits<std::int32_t>::max())
        return;
    const ProcessGroupKeeperMessage message{kind, std::int32_t(group)};
    // Blocking: a message dropped could leave a group unended, or have a stranger's group ended. The keeper
    // reads every message as it comes.
    ssize_t sent = 0;
    do {
        sent = ::send(m_socket, &message, sizeof message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == sizeof message)
        return;
    m_lost = true;
    std::fprintf(stderr,
                 "clipstead: the keeper of the tasks' processes is gone (%s); should the application end without "
                 "quitting, what its tasks started may run on.\n",
                 sent < 0 ? std::strerror(errno) : "short message");
}
