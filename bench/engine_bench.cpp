// Throughput of Processor::Process on 16-bit stereo 44.1 kHz, in 4096-byte
// blocks (the render's block size): samples per second and the multiple of
// real time, for pass-through, each module alone and everything on.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pcm.h"
#include "engine/processor.h"

namespace {

using quellix::Processor;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockBytes = 4096;
constexpr double kRealTimeSamplesPerSecond = static_cast<double>(kRate) * kChannels;

// Ten seconds of music-like material: a few partials, hiss, hum, rumble and
// a click every 0.3 s, so the modules do their real work.
const std::vector<uint8_t>& material() {
  static const std::vector<uint8_t> bytes = [] {
    const int frames = 10 * kRate;
    std::vector<uint8_t> out(static_cast<size_t>(frames) * kChannels * 2);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      for (int c = 0; c < kChannels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        double v = 0.2 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) +
                   0.1 * std::sin(2 * M_PI * 659.3 * t) + 0.05 * std::sin(2 * M_PI * 50 * t) +
                   0.05 * std::sin(2 * M_PI * 15 * t) + hiss;
        if (i % 13230 == 0) v += 0.6;
        quellix::storePcm16(&out[(static_cast<size_t>(i) * kChannels + c) * 2],
                            static_cast<int16_t>(std::lrint(v * 32767)));
      }
    }
    return out;
  }();
  return bytes;
}

enum Modules : int {
  kNone = 0, kPop = 1, kNoise = 2, kHum = 4, kRumble = 8, kAll = 15, kBypass = 16, kGain = 32
};

void BM_Process(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  auto processor = std::make_unique<Processor>();
  const quellix::WaveFormat format = quellix::makePcmFormat(kRate, kChannels, 16);
  processor->SetFormat(&format);
  processor->SetPopOn(modules & kPop);
  processor->SetNoiseReductionOn(modules & kNoise);
  // The panel's threshold: until the first SetThreshold the noise
  // reduction runs on its construction value, which is not a position.
  processor->SetThreshold(54);
  processor->SetAttenuation(30);
  if (modules & kGain) {
    processor->SetOutputLevelLeft(40);
    processor->SetOutputLevelRight(58);
  }
  processor->SetFiltersOn((modules & (kHum | kRumble)) != 0);
  processor->SetHum50On(modules & kHum);
  processor->SetRumbleOn(modules & kRumble);
  processor->SetProcessingOn((modules & kBypass) ? 0 : 1);

  const std::vector<uint8_t>& in = material();
  std::vector<uint8_t> out(kBlockBytes);
  size_t offset = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    if (offset + kBlockBytes > in.size()) offset = 0;
    processor->Process(in.data() + offset, kBlockBytes, out.data());
    benchmark::DoNotOptimize(out.data());
    offset += kBlockBytes;
    samples += kBlockBytes / 2;
  }
  state.SetItemsProcessed(samples);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / kRealTimeSamplesPerSecond,
                                                    benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Process)
    ->ArgName("modules")
    ->Arg(kBypass)   // In/Out at Out: pass-through
    ->Arg(kNone)     // In, no module, unity gain: a metered copy
    ->Arg(kGain)     // In, no module, levels 40/58: conversion and output stage
    ->Arg(kPop)
    ->Arg(kNoise)
    ->Arg(kHum)
    ->Arg(kRumble)
    ->Arg(kAll);

// One Processor is a fixed object that owns no other memory.
static void BM_ProcessorSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sizeof(Processor));
  state.counters["bytes"] = static_cast<double>(sizeof(Processor));
}
BENCHMARK(BM_ProcessorSize)->Iterations(1);

BENCHMARK_MAIN();
