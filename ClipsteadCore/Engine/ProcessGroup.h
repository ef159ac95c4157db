#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

// The processes of a process group, as the system sees them, and the pace at which a group is ended.
//
// A zombie does not count as running: it has ended, and whether it is reaped is up to its parent (an orphan's
// new parent may never reap it). A group with nothing but zombies left is gone for every purpose but one: its
// number stays taken until the last of them is reaped.
//
// Plain system calls and the standard library only: the keeper program, which has no Qt, follows groups by it.
namespace ProcessGroup {

// How long a group asked to terminate may take before it is killed; the same for every child.
inline constexpr std::chrono::milliseconds terminationGrace{5000};
// How long a killed group may take to be gone. What not even the kill ends within it is stuck inside the kernel.
inline constexpr std::chrono::milliseconds killAllowance{1000};
// How often a group being ended is looked at. Often enough that a group cannot empty and have its number given
// to a new group between two looks: that takes the system's whole range of process numbers in between.
inline constexpr std::chrono::milliseconds followInterval{20};

// A group looked at again and again, with the processes last seen running in it: while one of them still runs
// there, a look reads nothing more.
struct Followed
{
    pid_t group = 0;
    std::vector<pid_t> lastSeen;
};

// Whether a process of the group still runs. The kernel is asked first, which answers at once when no process,
// zombie or not, belongs to the group; then the processes last seen. Only when neither decides is the whole
// process list read, and the processes last seen set to what runs in the group now.
bool hasRunningMember(Followed &followed);

// Removes from `groups` every group with nothing running in it, each looked at as by hasRunningMember, except
// that the process list is read at most once for all of them.
void dropEnded(std::vector<Followed> &groups);

}
