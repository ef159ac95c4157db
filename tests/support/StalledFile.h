#pragma once

#include <QString>

// While it lives, every opening of a file waits, whoever opens it (any thread of this process, any other
// process), as the opening of a file on a share that answers slowly does: the code under test begins to read the
// file and waits inside the kernel until the test lets the file go. Looking at the file (its kind, size and
// times) does not wait. It holds a lease on the file, which an opening has to break; the kernel breaks it by
// itself after /proc/sys/fs/lease-break-time (45 s as a rule), so a test that fails before letting go does not
// hang for good. Only a file of the test's own that nothing holds open can be stalled.
class StalledFile
{
public:
    explicit StalledFile(const QString &path);
    // Lets the file go, whether the test got that far or failed before.
    ~StalledFile();
    StalledFile(const StalledFile &) = delete;
    StalledFile &operator=(const StalledFile &) = delete;

    // The openings that wait go on, and later ones do not wait.
    void letGo();

private:
    int m_descriptor;
};
