#pragma once
// Music-like test material for the render benchmarks: 44.1 kHz 16-bit stereo
// WAVE files of any length, the same bytes on every run and machine.
//
// The signal is a slowly swelling chord of four partials (a little apart in
// the two channels), hiss, a faint 50 Hz hum and 15 Hz rumble, and a click
// every 0.3 s, so that every restoration module has its real work to do.

#include <cstdint>
#include <string>

namespace quellix::bench {

inline constexpr uint32_t kTestWaveRate = 44100;
inline constexpr uint16_t kTestWaveChannels = 2;
inline constexpr uint16_t kTestWaveBits = 16;

// Frames in `seconds` of test material (rounded to the nearest frame).
uint32_t testWaveFrames(double seconds);

// Writes `seconds` of test material to `path` (created or truncated).
// Returns an empty string, or why the file could not be written.
std::string writeTestWave(const std::string& path, double seconds);

}  // namespace quellix::bench
