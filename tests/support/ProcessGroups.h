#pragma once

#include <QByteArray>
#include <QList>

// What runs in a process group, read from /proc, for tests that check nothing was left behind.
namespace ProcessGroups {

// Processes of `group` that still run (zombies waiting to be reaped do not count).
QList<qint64> members(qint64 group);

// Whether one of them runs the program named `name` (as /proc/<pid>/comm shows it).
bool hasMemberNamed(qint64 group, const QByteArray &name);

}
