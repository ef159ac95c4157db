#pragma once

#include <csignal>

#include <sys/resource.h>

// While it lives, no file of this process can grow past `bytes`: a write beyond fails with EFBIG, as on a full
// disk, rather than ending the process with SIGXFSZ. It binds every file the process writes, its database
// included, so keep its scope to the step that is to fail.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previousLimit;
    struct sigaction m_previousAction;
};
