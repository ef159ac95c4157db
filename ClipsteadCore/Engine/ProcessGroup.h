#pragma once

#include <QList>
#include <QSet>

// The processes of a process group, as the system lists them.
namespace ProcessGroup {

// The processes of `group` that still run. Zombies do not count: they have ended, and whether they are
// reaped is up to their parent (an orphan's new parent may never reap it).
QList<qint64> members(qint64 group);

// Those of `groups` that still have a process that runs, found in one look at the system's list.
QSet<qint64> withMembers(const QSet<qint64> &groups);

}
