// clipstead-keeper: ends what a running copy of Clipstead leaves of its tasks, however that copy ends.
//
// Started by the application alone (ClipsteadCore/Engine/ProcessGroupKeeper.h), with its end of a socket and
// the data folder's lock as the descriptors ProcessGroupKeeperMessage names. It keeps the groups it is told of
// until the application's end closes, then ends those still running and lets go of the lock.

#include "ClipsteadCore/Engine/ProcessGroup.h"
#include "ClipsteadCore/Engine/ProcessGroupKeeperMessage.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ProcessGroup::Followed;

// The groups the application left: kept from the message that says one is its own until the one that says it
// is forgotten, read until the application's end closes. False when there is no application to hear.
bool readUntilTheApplicationEnds(std::vector<Followed> &kept)
{
    for (;;) {
        ProcessGroupKeeperMessage message{};
        const ssize_t length = ::recv(ProcessGroupKeeperMessage::socketDescriptor, &message, sizeof message, 0);
        if (length == 0)
            return true;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "clipstead-keeper: %s; it is started by clipstead alone.\n", std::strerror(errno));
            return false;
        }
        if (length != sizeof message || message.group <= 0)
            continue;
        const auto known = std::find_if(kept.begin(), kept.end(), [&message](const Followed &followed) {
            return followed.group == message.group;
        });
        if (message.kind == ProcessGroupKeeperMessage::keep && known == kept.end())
            kept.push_back({message.group, {message.group}});
        else if (message.kind == ProcessGroupKeeperMessage::release && known != kept.end())
            kept.erase(known);
    }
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
    // Only the application's end closing ends it: a terminal's signals, and a request to end meant for the
    // application, leave it to do its work once the application is gone.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::signal(signal, SIG_IGN);
    // Nothing else of the application's is held open, such as a pipe whose reader waits for its end.
    ::close_range(ProcessGroupKeeperMessage::heldDescriptor + 1, ~0U, 0);

    std::vector<Followed> groups;
    if (!readUntilTheApplicationEnds(groups))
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
