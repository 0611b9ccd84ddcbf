#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

// Every count of lost input (messages and sysex bytes dropped, the MIDI system's losses, and the
// sums of them) stops at the largest number it holds instead of wrapping round to a small one: a
// replayed log may hold any count, and a loss must never read as fewer than were lost.
namespace tessaly {

inline constexpr uint64_t kMaxLossCount = std::numeric_limits<uint64_t>::max();

constexpr uint64_t AddLossCounts(uint64_t a, uint64_t b) {
  return b > kMaxLossCount - a ? kMaxLossCount : a + b;
}

// Adds `n` to `count`, which several threads may add to at once. Lock-free, never waits: a
// source thread may call it. `order`: the caller's (relaxed for a count that orders nothing).
inline void AddLossCount(std::atomic<uint64_t>& count, uint64_t n,
                         std::memory_order order = std::memory_order_relaxed) {
  // relaxed: the failure's load only feeds the next try.
  uint64_t old = count.load(std::memory_order_relaxed);
  while (
      !count.compare_exchange_weak(old, AddLossCounts(old, n), order, std::memory_order_relaxed)) {
  }
}

}  // namespace tessaly
