#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What runs in a process group, read from /proc, for tests that check nothing was left behind; and a
// stand-in child that heeds no request to terminate.
namespace ProcessGroups {

// Processes of `group` that still run (zombies waiting to be reaped do not count).
QList<qint64> members(qint64 group);

// Whether one of them runs the program named `name` (as /proc/<pid>/comm shows it).
bool hasMemberNamed(qint64 group, const QByteArray &name);

// Writes an executable script at `path` that stands in for a program. Run with a last argument matching the
// shell pattern `stallsOn`, it ignores the request to terminate, appends its process group to
// "<path>.groups", and waits half a minute for a `sleep` that ignores the request too; run otherwise, it
// runs `otherwise` with its arguments.
bool writeStubbornProgram(const QString &path, const QString &stallsOn, const QString &otherwise);

// The groups the program at `path` recorded, in the order they stalled.
QList<qint64> stubbornGroups(const QString &path);

}
