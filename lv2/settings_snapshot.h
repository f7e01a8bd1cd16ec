#pragma once
// The settings and methods as run() last applied them, for the host's save(), which LV2
// lets run on another thread while run() goes on: a sequence lock over
// atomic fields. The writer (run) never waits; the reader (save) copies again
// while a write is under way, so it always gets one consistent record.

#include <atomic>
#include <cstdint>

#include "engine/settings_record.h"

namespace quellix::lv2 {

inline constexpr int kSnapshotValues = 15;

struct SettingsSnapshot {
  std::atomic<uint32_t> sequence{0};             // odd while the writer is changing `values`
  std::atomic<int32_t> values[kSnapshotValues];  // the record's fields in file order, then the methods
};

struct SavedSettings {
  SettingsRecord record;
  MethodSettings methods;
};

// Writer side: the audio thread, or the set-up thread while no run() is in progress.
inline void publishSettings(SettingsSnapshot& s, const SettingsRecord& r, const MethodSettings& m) {
  const uint32_t seq = s.sequence.load(std::memory_order_relaxed);
  s.sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < 12; ++i) s.values[i].store(r.*kSettingsRecordFields[i], std::memory_order_relaxed);
  s.values[12].store(m.noiseReduction, std::memory_order_relaxed);
  s.values[13].store(m.pop, std::memory_order_relaxed);
  s.values[14].store(m.filters, std::memory_order_relaxed);
  s.sequence.store(seq + 2, std::memory_order_release);
}

// Reader side: any thread.
inline SavedSettings readSettings(const SettingsSnapshot& s) {
  SavedSettings saved;
  for (;;) {
    const uint32_t before = s.sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (int i = 0; i < 12; ++i) {
      saved.record.*kSettingsRecordFields[i] = s.values[i].load(std::memory_order_relaxed);
    }
    saved.methods.noiseReduction = s.values[12].load(std::memory_order_relaxed);
    saved.methods.pop = s.values[13].load(std::memory_order_relaxed);
    saved.methods.filters = s.values[14].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.sequence.load(std::memory_order_relaxed) == before) return saved;
  }
}

}  // namespace quellix::lv2
