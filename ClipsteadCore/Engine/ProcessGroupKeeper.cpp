/*
 * Creates the table the application shares with its keeper, starts the keeper with it, and writes
 * group numbers into it. start makes an anonymous memory file of Table::size bytes, maps it
 * shared, opens the lifeline pipe and spawns the keeper. The keeper receives the table, the pipe's
 * read end and the held lock at fixed descriptors. The application keeps the mapping and the
 * pipe's write end for the object's life. keep and release then set and clear slots, with m_slots
 * recording which slot holds each group.
 */
#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

extern char **environ;

namespace {

namespace Table = ProcessGroupKeeperTable;

// Gives "what: reason" in the local encoding; for example, "fcntl" with EMFILE gives "fcntl: Too
// many open files".
QString systemError(const QString &what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// Starts `program` with `table`, `lifeline` and `held` (when not -1) as the keeper's descriptors; the process,
// or 0 with the reason in `error`.
pid_t spawnKeeper(const QString &program, int table, int lifeline, int held, QString &error)
{
    // Each is first copied above the keeper's descriptors, so that putting one in its place never overwrites
    // another.
    const int sources[] = {table, lifeline, held};
    const int targets[] = {Table::tableDescriptor, Table::lifelineDescriptor, Table::heldDescriptor};
    int copies[] = {-1, -1, -1};
    const auto closeCopies = qScopeGuard([&copies] {
        for (const int copy : copies) {
            if (copy >= 0)
                ::close(copy);
        }
    });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto destroyActions = qScopeGuard([&actions] { posix_spawn_file_actions_destroy(&actions); });
    // Standard error is left as the application's own.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (int index = 0; index < 3; ++index) {
        if (sources[index] < 0)
            continue;
        // Each copy lands at heldDescriptor + 1 or above, so it never equals its target, and dup2
        // onto a different number leaves the target without close-on-exec while the copy itself
        // still closes at exec.
        copies[index] = ::fcntl(sources[index], F_DUPFD_CLOEXEC, Table::heldDescriptor + 1);
        if (copies[index] < 0) {
            error = systemError(QStringLiteral("fcntl"), errno);
            return 0;
        }
        posix_spawn_file_actions_adddup2(&actions, copies[index], targets[index]);
    }
    // A session of its own: a terminal's Ctrl+C or hang-up, meant for the application, must not end it too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const auto destroyAttributes = qScopeGuard([&attributes] { posix_spawnattr_destroy(&attributes); });
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // Cleared explicitly so the keeper starts with no blocked signals, whatever mask the calling
    // thread has.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    const QByteArray path = QFile::encodeName(program);
    char *const arguments[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t process = 0;
    if (const int spawnError = ::posix_spawn(&process, path.constData(), &actions, &attributes, arguments, environ)) {
        error = systemError(program, spawnError);
        return 0;
    }
    return process;
}

}

std::unique_ptr<ProcessGroupKeeper> ProcessGroupKeeper::start(const QString &program, int heldDescriptor,
                                                              QString &error)
{
    // With close-on-exec, only the copy placed at tableDescriptor reaches the keeper; with 4096
    // four-byte slots, the table is 16384 bytes.
    const int table = ::memfd_create("clipstead-groups", MFD_CLOEXEC);
    if (table < 0 || ::ftruncate(table, Table::size) != 0) {
        error = systemError(QStringLiteral("memfd"), errno);
        if (table >= 0)
            ::close(table);
        return nullptr;
    }
    // Closing the descriptor after mapping leaves the mapping valid; the keeper has its own
    // descriptor.
    const auto closeTable = qScopeGuard([table] { ::close(table); });
    void *const mapped = ::mmap(nullptr, Table::size, PROT_READ | PROT_WRITE, MAP_SHARED, table, 0);
    if (mapped == MAP_FAILED) {
        error = systemError(QStringLiteral("mmap"), errno);
        return nullptr;
    }
    int lifeline[2];
    // Close-on-exec keeps the write end out of every other child, any of which would otherwise
    // hold the pipe open after the application has gone.
    if (::pipe2(lifeline, O_CLOEXEC) != 0) {
        error = systemError(QStringLiteral("pipe"), errno);
        ::munmap(mapped, Table::size);
        return nullptr;
    }
    const pid_t process = spawnKeeper(program, table, lifeline[0], heldDescriptor, error);
    ::close(lifeline[0]);
    if (process == 0) {
        ::close(lifeline[1]);
        ::munmap(mapped, Table::size);
        return nullptr;
    }
    // The memory starts out zeroed: every slot free.
    return std::unique_ptr<ProcessGroupKeeper>(
        new ProcessGroupKeeper(static_cast<Table::Slot *>(mapped), lifeline[1], process));
}

ProcessGroupKeeper::ProcessGroupKeeper(Table::Slot *table, int lifeline, pid_t process)
    : m_table(table)
    , m_lifeline(lifeline)
    , m_process(process)
{
}

ProcessGroupKeeper::~ProcessGroupKeeper()
{
    ::close(m_lifeline);
    ::munmap(m_table, Table::size);
}

void ProcessGroupKeeper::keep(qint64 group)
{
    // A slot holds an int32_t and 0 means free, so numbers outside 1 to INT32_MAX cannot be
    // stored; a group already held is not stored twice.
    if (group <= 0 || group > std::numeric_limits<std::int32_t>::max() || m_slots.contains(group))
        return;
    // Slots are taken in turn, so a search rarely passes a slot in use.
    for (std::size_t searched = 0; searched < Table::slotCount; ++searched) {
        // Wraps around; with m_nextSlot at 4095, searched 2 looks at slot 1.
        const std::size_t slot = (m_nextSlot + searched) % Table::slotCount;
        if (m_table[slot].load(std::memory_order_relaxed) == 0) {
            m_table[slot].store(std::int32_t(group));
            m_slots.insert(group, slot);
            m_nextSlot = (slot + 1) % Table::slotCount;
            return;
        }
    }
    // The warning is printed at most once for the life of this keeper.
    if (!std::exchange(m_toldFull, true))
        std::fprintf(stderr, "clipstead: more than %zu process groups at once; the keeper does not hold the rest.\n",
                     Table::slotCount);
}

void ProcessGroupKeeper::release(qint64 group)
{
    const auto slot = m_slots.constFind(group);
    if (slot == m_slots.cend())
        return;
    // Zero marks the slot free again, so the keeper leaves this number alone.
    m_table[*slot].store(0);
    m_slots.erase(slot);
}
