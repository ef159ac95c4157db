#pragma once

#include <QString>

// While it lives, the file at `path` cannot be removed, whoever asks, root included: it is bound over itself, as a
// mount point is, and unlinking it fails with EBUSY. Reading and measuring it go on as before. The binding is made
// in a mount namespace of the calling thread's own (and of the threads it starts from then on), so no other
// program sees it and it goes with the process however the test ends.
class UnremovableFile
{
public:
    explicit UnremovableFile(const QString &path);
    ~UnremovableFile();
    UnremovableFile(const UnremovableFile &) = delete;
    UnremovableFile &operator=(const UnremovableFile &) = delete;

    // Why the file could not be made so (a machine that lets the test mount nothing); empty when it is.
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};
