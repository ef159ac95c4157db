#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <signal.h>

namespace {

// The cheap answer first: a group that no process belongs to, zombie or not, is gone.
bool exists(qint64 group)
{
    return group > 0 && !(::kill(-pid_t(group), 0) != 0 && errno == ESRCH);
}

// Calls `visit(pid, group)` for every process that runs.
template<typename Visit>
void forEachRunningProcess(Visit visit)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the program name, which is in parentheses and may hold blanks: state, parent, group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z")
            visit(pid, fields[2].toLongLong());
    }
}

}

namespace ProcessGroup {

QList<qint64> members(qint64 group)
{
    QList<qint64> found;
    if (exists(group)) {
        forEachRunningProcess([&](qint64 pid, qint64 processGroup) {
            if (processGroup == group)
                found << pid;
        });
    }
    return found;
}

QSet<qint64> withMembers(const QSet<qint64> &groups)
{
    QSet<qint64> existing;
    for (const qint64 group : groups) {
        if (exists(group))
            existing.insert(group);
    }
    QSet<qint64> found;
    if (!existing.isEmpty()) {
        forEachRunningProcess([&](qint64, qint64 group) {
            if (existing.contains(group))
                found.insert(group);
        });
    }
    return found;
}

}
