#include "engine/repair_log.h"

namespace quellix {

namespace {
constexpr int kChannelBits = 8;
}

void recordRepair(RepairLog& log, const RepairEvent& event) {
  const uint64_t n = log.recorded.load(std::memory_order_relaxed);
  const size_t slot = n % kRepairLogSize;
  log.frame[slot].store(event.frame, std::memory_order_relaxed);
  log.extent[slot].store(static_cast<int64_t>(event.length) << kChannelBits | (event.channel & 0xff),
                         std::memory_order_relaxed);
  log.recorded.store(n + 1, std::memory_order_release);
}

void clearRepairs(RepairLog& log) {
  log.cleared.store(log.recorded.load(std::memory_order_relaxed), std::memory_order_release);
}

size_t readRepairs(const RepairLog& log, uint64_t& next, RepairEvent* out, size_t capacity,
                   uint64_t* lost) {
  uint64_t skipped = 0;
  size_t copied = 0;
  const uint64_t cleared = log.cleared.load(std::memory_order_acquire);
  uint64_t recorded = log.recorded.load(std::memory_order_acquire);
  if (next < cleared) next = cleared;
  while (copied < capacity && next < recorded) {
    // The slot of event `recorded` may be being written now, so the last
    // kRepairLogSize - 1 events are the ones that can be read.
    if (recorded - next >= kRepairLogSize) {
      skipped += recorded - next - (kRepairLogSize - 1);
      next = recorded - (kRepairLogSize - 1);
    }
    const size_t slot = next % kRepairLogSize;
    RepairEvent e;
    e.frame = log.frame[slot].load(std::memory_order_relaxed);
    const int64_t x = log.extent[slot].load(std::memory_order_relaxed);
    e.length = static_cast<int32_t>(x >> kChannelBits);
    e.channel = static_cast<int32_t>(x & 0xff);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The slot may have been written again while it was read: then it is lost.
    recorded = log.recorded.load(std::memory_order_acquire);
    if (recorded - next >= kRepairLogSize) continue;
    out[copied++] = e;
    ++next;
  }
  if (lost) *lost = skipped;
  return copied;
}

}  // namespace quellix
