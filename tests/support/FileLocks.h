#pragma once

#include <QString>

namespace FileLocks {

// Whether another open file holds the lock of `path` (the test's own attempt lets go at once).
bool isLockedElsewhere(const QString &path);

}
