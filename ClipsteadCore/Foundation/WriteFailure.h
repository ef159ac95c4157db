#pragma once

#include <cerrno>

// What the system's error number of a write that failed says of it.
namespace WriteFailure {

// Whether the write failed for want of room: the disk is full, the user's quota is used up, or the file may grow
// no further (a limit on the size of the process's files, which the application meets as a full disk).
inline bool isForWantOfRoom(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

}
