#pragma once

#include <cstdint>

// What the application tells its keeper program, one message to a datagram of a sequenced-packet socket. Plain
// types only: the keeper has no Qt.
struct ProcessGroupKeeperMessage
{
    enum Kind : std::int32_t {
        // A child that leads the group has started: the group is the application's.
        keep = 1,
        // The group was seen with nothing running in it and is forgotten: its number may lead a stranger's next.
        release = 2,
    };

    Kind kind;
    std::int32_t group;

    // The descriptors the keeper starts with: its end of the socket, and the lock it holds for the application.
    static constexpr int socketDescriptor = 3;
    static constexpr int heldDescriptor = 4;
};
