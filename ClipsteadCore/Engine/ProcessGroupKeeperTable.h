#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// What the application shares with its keeper program: a table of the application's process groups in memory
// both map, which the application fills as it goes and the keeper reads once the application has gone, and
// the descriptors the keeper is started with. Nothing passes between them while the application runs, so
// keeping a group costs the application two stores and the keeper nothing. Plain types only: the keeper has
// no Qt.
namespace ProcessGroupKeeperTable {

// One group number to a slot; 0 marks a free slot.
using Slot = std::atomic<std::int32_t>;
static_assert(Slot::is_always_lock_free, "the keeper reads the slots another process wrote");

// Far more groups than ever run at once; a group that finds no free slot is ended during the session as any
// other, only not after the application has gone.
inline constexpr std::size_t slotCount = 4096;
inline constexpr std::size_t size = slotCount * sizeof(Slot);

// The table; the read end of a pipe whose write end only the application holds, which reads as ended once the
// application has gone, however it went; and the lock the keeper holds for the application.
inline constexpr int tableDescriptor = 3;
inline constexpr int lifelineDescriptor = 4;
inline constexpr int heldDescriptor = 5;

}
