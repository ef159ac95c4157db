#include "support/ProcessGroups.h"

#include "ClipsteadCore/Engine/ProcessGroup.h"

#include <QFile>

namespace ProcessGroups {

QList<qint64> members(qint64 group)
{
    // Nothing seen yet: the look reads the whole process list unless the kernel knows of no such group.
    ProcessGroup::Followed followed{pid_t(group), {}};
    ProcessGroup::hasRunningMember(followed);
    return QList<qint64>(followed.lastSeen.cbegin(), followed.lastSeen.cend());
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

bool writeStubbornProgram(const QString &path, const QString &stallsOn, const QString &otherwise)
{
    // The group is recorded only once the signal is ignored, so a test that has seen it cannot stop the
    // program any earlier. The program leads its group, so its own process number names the group.
    const QString script = QStringLiteral(R"sh(#!/bin/bash
case "${@: -1}" in
%1)
    trap '' TERM
    echo $$ >> "$0.groups"
    sleep 30 &
    wait
    exit 1;;
esac
exec '%2' "$@"
)sh")
                               .arg(stallsOn, otherwise);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) == script.toUtf8().size()
           && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QList<qint64> stubbornGroups(const QString &path)
{
    QFile file(path + QStringLiteral(".groups"));
    QList<qint64> groups;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                groups << line.toLongLong();
        }
    }
    return groups;
}

}
