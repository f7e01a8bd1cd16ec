#pragma once
// What the engine benchmarks share: ten seconds of 16-bit stereo 44.1 kHz
// music-like material (a few partials, hiss, hum, 15 Hz rumble and a click
// every 0.3 s, so every module does its real work), and the loop that runs a
// Processor over it in 4096-byte blocks (the render's block size) and
// reports samples per second and `x_realtime`, the multiple of real time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/processor.h"

namespace quellix::bench {

inline constexpr int kEngineRate = 44100;
inline constexpr int kEngineChannels = 2;

// The hum in the material: a steady 50 Hz line, or one whose mains
// frequency drifts by 0.3 Hz with a third harmonic, as mains does.
enum class Hum { Steady, Drifting };

const std::vector<uint8_t>& engineMaterial(Hum hum);

// A Processor set to 16-bit stereo 44.1 kHz.
void setEngineFormat(Processor& processor);

// Runs `processor` over the material for the benchmark's iterations.
void processMaterial(benchmark::State& state, Processor& processor, const std::vector<uint8_t>& material);

}  // namespace quellix::bench
