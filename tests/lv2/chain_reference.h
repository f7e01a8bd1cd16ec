#pragma once
// Material and the engine's own output for the plug-in tests: 16-bit audio
// with tone, hiss, 50 Hz hum and clicks as host floats (s / 32768), the
// settings as port values, and what the Processor makes of the same PCM.

#include <cstdint>

#include "engine/settings_record.h"
#include "tests/lv2/lv2_host.h"

namespace quellix::test {

inline constexpr int kLv2Rate = 44100;

// `frames` frames of `channels` channels, every value a 16-bit sample / 32768.
Planar material16(int channels, int frames, uint64_t seed = 7);

// Every module on, the sliders off their defaults, 50 Hz hum.
SettingsRecord everythingOn();

// Sets the plug-in's panel ports to `record` (sliders through the printed scales).
void setPorts(PluginHost& host, const SettingsRecord& record);

// The Processor's output for `in` with `record`, 16-bit PCM at `rate`,
// processed in one call, as host floats.
Planar engineOutput(const SettingsRecord& record, const Planar& in, int rate = kLv2Rate);

// Samples at which two streams differ, for messages; 0 when equal.
size_t differingSamples(const Planar& a, const Planar& b);

}  // namespace quellix::test
