#include "support/StalledFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

StalledFile::StalledFile(const QString &path)
    : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
{
    // Without an owner, the lease tells nobody that an opening waits: the kernel would tell its owner with SIGIO,
    // which ends a process that does not handle it.
    if (m_descriptor < 0 || ::fcntl(m_descriptor, F_SETLEASE, F_WRLCK) != 0 || ::fcntl(m_descriptor, F_SETOWN, 0) != 0)
        qFatal("StalledFile: %s: %s", qPrintable(path), std::strerror(errno));
}

StalledFile::~StalledFile()
{
    letGo();
}

void StalledFile::letGo()
{
    if (m_descriptor < 0)
        return;
    // The lease ends with the last descriptor of its opening.
    ::close(m_descriptor);
    m_descriptor = -1;
}
