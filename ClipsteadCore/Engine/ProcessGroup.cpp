#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ProcessGroup::Followed;

// Whether any process belongs to `group`, a zombie too. Only the kernel's "no such group" is a no: a group of
// another user's processes still exists.
bool exists(pid_t group)
{
    return group > 0 && !(::kill(-group, 0) != 0 && errno == ESRCH);
}

// The group of `pid` while it runs; 0 for a zombie or a process that is gone.
pid_t runningGroupOf(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    // "pid (name) state parent group ...": the name is at most 16 bytes, so the group is well inside this.
    char text[256];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    // The name is in parentheses and may hold blanks and parentheses itself; nothing after it does.
    const char *afterName = std::strrchr(text, ')');
    char state = 0;
    long long parent = 0;
    long long group = 0;
    if (!afterName || std::sscanf(afterName + 1, " %c %lld %lld", &state, &parent, &group) != 3 || state == 'Z')
        return 0;
    return pid_t(group);
}

// Whether the kernel and the processes last seen leave the group undecided; clears what was last seen of a
// group that is gone.
bool needsProcessList(Followed &followed)
{
    if (!exists(followed.group)) {
        followed.lastSeen.clear();
        return false;
    }
    return std::none_of(followed.lastSeen.cbegin(), followed.lastSeen.cend(),
                        [&followed](pid_t pid) { return runningGroupOf(pid) == followed.group; });
}

// Sets what was last seen of each of `groups` to what runs in it now, from one reading of the process list.
void readMembers(const std::vector<Followed *> &groups)
{
    if (groups.empty())
        return;
    for (Followed *followed : groups)
        followed->lastSeen.clear();
    DIR *const processes = ::opendir("/proc");
    if (!processes)
        return;
    while (const dirent *entry = ::readdir(processes)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const pid_t group = runningGroupOf(pid_t(pid));
        for (Followed *followed : groups) {
            if (followed->group == group)
                followed->lastSeen.push_back(pid_t(pid));
        }
    }
    ::closedir(processes);
}

}

namespace ProcessGroup {

bool hasRunningMember(Followed &followed)
{
    if (needsProcessList(followed))
        readMembers({&followed});
    return !followed.lastSeen.empty();
}

void dropEnded(std::vector<Followed> &groups)
{
    std::vector<Followed *> undecided;
    for (Followed &followed : groups) {
        if (needsProcessList(followed))
            undecided.push_back(&followed);
    }
    readMembers(undecided);
    std::erase_if(groups, [](const Followed &followed) { return followed.lastSeen.empty(); });
}

}
