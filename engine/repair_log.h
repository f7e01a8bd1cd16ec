#pragma once
// A fixed ring of the repairs the click removal makes, written by the
// processing thread and read by another (the spectrum window, the render's
// report) without locks: a single-producer ring in which each event is two
// atomic words and the count of events ever recorded says which slots hold
// what. The producer never waits; a reader that falls behind by more than the
// ring's size loses the oldest events and is told how many.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quellix {

inline constexpr int kRepairLogSize = 256;  // events the ring holds

struct RepairEvent {
  int64_t frame = 0;    // first repaired frame, counted from the stream's start (the last Reset)
  int32_t length = 0;   // repaired frames
  int32_t channel = 0;  // 0 left or mono, 1 right
};

struct RepairLog {
  std::atomic<int64_t> frame[kRepairLogSize] = {};  // event i at slot i % size: its first frame
  std::atomic<int64_t> extent[kRepairLogSize] = {}; // its length << 8 | channel
  std::atomic<uint64_t> recorded{0};                // events ever recorded
  std::atomic<uint64_t> cleared{0};                 // the count of events at the last clear
};

// Whether two events are one click: repairs of the channels of one frame
// range that overlap in time.
inline bool sameClick(const RepairEvent& a, const RepairEvent& b) {
  return a.frame < b.frame + b.length && b.frame < a.frame + a.length;
}

// Processing thread: appends an event; never allocates, locks or blocks.
void recordRepair(RepairLog& log, const RepairEvent& event);

// Processing thread, with no reader running (a Reset): forgets every event.
void clearRepairs(RepairLog& log);

// Any thread: the events from number `next` on, at most `capacity` of them,
// into `out`; returns how many were copied and advances `next` past them.
// Events overwritten before they could be read are skipped and counted in
// `*lost` (when given); events from before the last clear are skipped
// without being counted.
size_t readRepairs(const RepairLog& log, uint64_t& next, RepairEvent* out, size_t capacity,
                   uint64_t* lost = nullptr);

}  // namespace quellix
