#include "support/UnremovableFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace {

QString failed(const char *step)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The calling thread's own mount namespace, in which nothing it mounts reaches the mounts it was copied from.
QString ownMountNamespace()
{
    thread_local bool own = false;
    if (own)
        return {};
    if (unshare(CLONE_NEWNS) != 0)
        return failed("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private");
    own = true;
    return {};
}

}

UnremovableFile::UnremovableFile(const QString &path)
    : m_path(path)
{
    m_error = ownMountNamespace();
    if (!m_error.isEmpty())
        return;
    const QByteArray file = QFile::encodeName(path);
    if (mount(file.constData(), file.constData(), nullptr, MS_BIND, nullptr) != 0)
        m_error = failed("binding the file over itself");
}

UnremovableFile::~UnremovableFile()
{
    if (m_error.isEmpty())
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}
