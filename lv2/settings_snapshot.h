#pragma once
// The settings as run() last applied them, for the host's save(), which LV2
// lets run on another thread while run() goes on: a sequence lock over
// atomic fields. The writer (run) never waits; the reader (save) copies again
// while a write is under way, so it always gets one consistent record.

#include <atomic>
#include <cstdint>

#include "engine/settings_record.h"

namespace quellix::lv2 {

struct SettingsSnapshot {
  std::atomic<uint32_t> sequence{0};  // odd while the writer is changing `values`
  std::atomic<int32_t> values[12];    // the record's fields in file order
};

// Writer side: the audio thread, or the set-up thread while no run() is in progress.
inline void publishSettings(SettingsSnapshot& s, const SettingsRecord& r) {
  const uint32_t seq = s.sequence.load(std::memory_order_relaxed);
  s.sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < 12; ++i) s.values[i].store(r.*kSettingsRecordFields[i], std::memory_order_relaxed);
  s.sequence.store(seq + 2, std::memory_order_release);
}

// Reader side: any thread.
inline SettingsRecord readSettings(const SettingsSnapshot& s) {
  SettingsRecord r;
  for (;;) {
    const uint32_t before = s.sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (int i = 0; i < 12; ++i) r.*kSettingsRecordFields[i] = s.values[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.sequence.load(std::memory_order_relaxed) == before) return r;
  }
}

}  // namespace quellix::lv2
