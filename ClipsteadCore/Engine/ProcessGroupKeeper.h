#pragma once

#include "ClipsteadCore/Engine/ProcessGroupKeeperTable.h"

#include <QHash>
#include <QString>

#include <sys/types.h>

#include <memory>

// The keeper of the application's process groups: a small program of its own that outlives the application
// and ends what the tasks left running when the application ends without ending it itself (a crash, SIGKILL,
// the kernel's out-of-memory killer, the display lost). The system's tie of a child to its parent reaches only
// the child the application started, while a shell forks the parts of a compound command line and of a pipe.
//
// The keeper learns of each group as it becomes the application's and as it is forgotten, through a table in
// memory both share, so it never signals a number that may lead a stranger's group by then. Once the
// application has gone, however that came about, it ends what the table still holds by the reaper's rule: a
// request to terminate, the kill after the grace, each group only while something of it runs. It runs in a
// session of its own, out of reach of the terminal's signals, and holds the lock it was handed until it is
// done, so a new copy over the same data waits for the old copy's work to be gone before it starts its own.
// Main thread only.
class ProcessGroupKeeper
{
public:
    // Starts the keeper `program`, handing it `heldDescriptor` to hold (none when -1). Returns null, with the
    // reason in `error`, when it cannot be started.
    static std::unique_ptr<ProcessGroupKeeper> start(const QString &program, int heldDescriptor,
                                                     QString &error);

    // Lets go of the keeper: it ends what the table still holds, and exits.
    ~ProcessGroupKeeper();

    ProcessGroupKeeper(const ProcessGroupKeeper &) = delete;
    ProcessGroupKeeper &operator=(const ProcessGroupKeeper &) = delete;

    void keep(qint64 group);
    void release(qint64 group);

    // The keeper's process; the caller's child.
    pid_t processId() const { return m_process; }

private:
    ProcessGroupKeeper(ProcessGroupKeeperTable::Slot *table, int lifeline, pid_t process);

    ProcessGroupKeeperTable::Slot *const m_table;
    const int m_lifeline;
    const pid_t m_process;
    // Where each kept group stands in the table.
    QHash<qint64, std::size_t> m_slots;
    std::size_t m_nextSlot = 0;
    bool m_toldFull = false;
};
