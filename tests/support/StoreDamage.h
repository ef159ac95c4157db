#pragma once

#include <QString>

namespace StoreDamage {

// Fills the first page of the table or index `name` of the database at `path` with other bytes, as a fault of
// the disk would, where every connection reads it next: what was committed is moved into the file first, and
// a commit afterwards makes the connections that are open drop the pages they hold.
void damage(const QString &path, const QString &name);

}
