#pragma once

#include <QString>

#include <optional>

// What tells one version of a file from another without reading it: its size and the moment it was last
// written, to the nanosecond. A file written again, even with the same bytes, gets another identity.
namespace FileIdentity {

// The identity of the file at `path` (a link is followed) as text; none when it cannot be looked at (it is
// missing, say).
std::optional<QString> of(const QString &path);

}
