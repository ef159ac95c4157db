#include "support/FileSizeLimit.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &m_previousAction) != 0 || ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) != 0)
        qFatal("FileSizeLimit: %s", std::strerror(errno));
    const rlimit lowered{bytes, m_previousLimit.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        qFatal("FileSizeLimit: %s", std::strerror(errno));
}

FileSizeLimit::~FileSizeLimit()
{
    // The hard limit was left alone, so the soft one can go back up to where it was.
    if (::setrlimit(RLIMIT_FSIZE, &m_previousLimit) != 0)
        qFatal("FileSizeLimit: %s", std::strerror(errno));
    ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
}
