#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <signal.h>

namespace ProcessGroup {

QList<qint64> members(qint64 group)
{
    // The cheap answer first: a group that no process belongs to, zombie or not, is gone.
    if (group <= 0 || (::kill(-pid_t(group), 0) != 0 && errno == ESRCH))
        return {};

    QList<qint64> found;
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
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            found << pid;
    }
    return found;
}

}
