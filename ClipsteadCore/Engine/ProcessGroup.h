#pragma once

#include <QList>

// The processes of a process group, as the system lists them.
namespace ProcessGroup {

// The processes of `group` that still run. Zombies do not count: they have ended, and whether they are
// reaped is up to their parent (an orphan's new parent may never reap it).
QList<qint64> members(qint64 group);

}
