#pragma once

#include <QList>

// The processes of a process group, as the system sees them.
//
// A zombie does not count as running: it has ended, and whether it is reaped is up to its parent (an orphan's
// new parent may never reap it). A group with nothing but zombies left is gone for every purpose but one: its
// number stays taken until the last of them is reaped.
//
namespace ProcessGroup {

// Whether a process of `group` still runs, from the kernel's answer and, when that cannot decide, the whole
// process list. Plain system calls only and nothing kept: the application's last word on its way out uses it.
bool hasRunningMember(qint64 group);

// Whether a process of `group` still runs. The kernel is asked first, which answers at once when no process,
// zombie or not, belongs to the group; `lastSeen` carries, from one look to the next, the processes last seen
// running in the group, so that while one of them still runs there nothing more is read. Only when neither
// decides is the whole process list read, and `lastSeen` set to what runs in the group now.
bool hasRunningMember(qint64 group, QList<qint64> &lastSeen);

// The processes of `group` that still run, read from the whole process list.
QList<qint64> members(qint64 group);

}
