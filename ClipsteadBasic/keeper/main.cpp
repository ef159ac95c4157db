// clipstead-keeper: ends what a running copy of Clipstead leaves of its tasks, however that copy ends.
//
// Started by the application alone (ClipsteadCore/Engine/ProcessGroupKeeper.h), with the descriptors
// ProcessGroupKeeperTable names. It waits for the application to go, then ends the groups the table still
// holds and lets go of the lock.

#include "ClipsteadCore/Engine/ProcessGroup.h"
#include "ClipsteadCore/Engine/ProcessGroupKeeperTable.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace Table = ProcessGroupKeeperTable;
using Clock = std::chrono::steady_clock;
using ProcessGroup::Followed;

void complain(const char *what, const char *reason)
{
    std::fprintf(stderr, "clipstead-keeper: %s: %s; it is started by clipstead alone.\n", what, reason);
}

void complain(const char *what)
{
    complain(what, std::strerror(errno));
}

// Returns once the application has gone: its end of the lifeline closes with it, however it ends. False when
// there is no application to wait for.
bool waitForTheApplication()
{
    for (;;) {
        char unexpected = 0;
        const ssize_t length = ::read(Table::lifelineDescriptor, &unexpected, 1);
        if (length == 0)
            return true;
        if (length < 0 && errno != EINTR) {
            complain("lifeline");
            return false;
        }
    }
}

// Whether `number`, read from the table, can name a task's group at all. The application writes nothing else,
// but the table is memory another process could write. 0 and below name no group; signalling group 1 is
// kill(-1), every process the keeper may signal; and the keeper's own number is its own group, whose kill would
// end the keeper before the groups it keeps.
bool canBeATasksGroup(pid_t number)
{
    return number > 1 && number != ::getpid();
}

// The groups the table holds; false when there is no table.
bool readTable(std::vector<Followed> &groups)
{
    struct stat table{};
    if (::fstat(Table::tableDescriptor, &table) != 0) {
        complain("table");
        return false;
    }
    if (table.st_size < off_t(Table::size)) {
        complain("table", "shorter than a table of groups");
        return false;
    }
    void *const mapped = ::mmap(nullptr, Table::size, PROT_READ, MAP_SHARED, Table::tableDescriptor, 0);
    if (mapped == MAP_FAILED) {
        complain("table");
        return false;
    }
    const auto *const slots = static_cast<const Table::Slot *>(mapped);
    for (std::size_t slot = 0; slot < Table::slotCount; ++slot) {
        if (const pid_t group = slots[slot].load(); canBeATasksGroup(group))
            groups.push_back({group, {group}});
    }
    ::munmap(mapped, Table::size);
    return true;
}

void signalAll(const std::vector<Followed> &groups, int signal)
{
    for (const Followed &followed : groups)
        ::kill(-followed.group, signal);
}

// Looks at `groups` until nothing of them runs or `limit` has passed; they hold only what still runs then.
void followFor(std::vector<Followed> &groups, Clock::duration limit)
{
    const Clock::time_point end = Clock::now() + limit;
    for (ProcessGroup::dropEnded(groups); !groups.empty() && Clock::now() < end; ProcessGroup::dropEnded(groups))
        std::this_thread::sleep_for(ProcessGroup::followInterval);
}

}

int main()
{
    // Only the application's going ends it: a terminal's signals, and a request to end meant for the
    // application, leave it to do its work once the application has gone.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::signal(signal, SIG_IGN);
    // Nothing else of the application's is held open, such as a pipe whose reader waits for its end.
    ::close_range(Table::heldDescriptor + 1, ~0U, 0);

    std::vector<Followed> groups;
    if (!waitForTheApplication() || !readTable(groups))
        return 1;
    // Each signal follows a look that found the group running: a group seen empty is let be, as its number may
    // lead a stranger's group by then.
    ProcessGroup::dropEnded(groups);
    if (groups.empty())
        return 0;
    std::fprintf(stderr, "clipstead-keeper: clipstead ended without ending %zu process group(s) of its tasks; "
                         "ending them now.\n",
                 groups.size());
    signalAll(groups, SIGTERM);
    followFor(groups, ProcessGroup::terminationGrace);
    signalAll(groups, SIGKILL);
    // The lock is let go once they are gone, so a new copy does not start beside them.
    followFor(groups, ProcessGroup::killAllowance);
    return 0;
}
