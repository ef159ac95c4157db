#include "support/ProcessGroups.h"

#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QFile>

namespace ProcessGroups {

QList<qint64> members(qint64 group)
{
    return ProcessGroup::members(group);
}

bool hasMemberNamed(qint64 group, const QByteArray &name)
{
    for (const qint64 pid : members(group)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

}
