#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether any process belongs to `group`, a zombie too. Only the kernel's "no such group" is a no: a group of
// another user's processes still exists.
bool exists(qint64 group)
{
    return group > 0 && !(::kill(-pid_t(group), 0) != 0 && errno == ESRCH);
}

// The group of `pid` while it runs; 0 for a zombie or a process that is gone.
qint64 runningGroupOf(qint64 pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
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
    return group;
}

// Calls `visit(pid)` for every process that runs in `group`, until it returns false.
template<typename Visit>
void forEachRunningMember(qint64 group, Visit visit)
{
    DIR *const processes = ::opendir("/proc");
    if (!processes)
        return;
    while (const dirent *entry = ::readdir(processes)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (runningGroupOf(pid) == group && !visit(pid))
            break;
    }
    ::closedir(processes);
}

}

namespace ProcessGroup {

bool hasRunningMember(qint64 group)
{
    if (!exists(group))
        return false;
    bool found = false;
    forEachRunningMember(group, [&found](qint64) { return !(found = true); });
    return found;
}

bool hasRunningMember(qint64 group, QList<qint64> &lastSeen)
{
    if (!exists(group)) {
        lastSeen.clear();
        return false;
    }
    for (const qint64 pid : std::as_const(lastSeen)) {
        if (runningGroupOf(pid) == group)
            return true;
    }
    lastSeen = members(group);
    return !lastSeen.isEmpty();
}

QList<qint64> members(qint64 group)
{
    QList<qint64> found;
    if (exists(group)) {
        forEachRunningMember(group, [&found](qint64 pid) {
            found << pid;
            return true;
        });
    }
    return found;
}

}
