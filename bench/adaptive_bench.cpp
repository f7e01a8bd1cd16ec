// Throughput of the adaptive method in Processor::Process on 16-bit stereo
// 44.1 kHz in 4096-byte blocks (the render's): each adaptive module alone,
// the restore preset's chain (every module on, 50 Hz hum), as a multiple of
// real time on one core; and the size of the Processor with its adaptive block.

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

// Ten seconds of music-like material with hiss, drifting hum, rumble and a
// click every 0.3 s, so every module does its real work.
const std::vector<uint8_t>& material() {
  static const std::vector<uint8_t> bytes = [] {
    const int frames = 10 * kRate;
    std::vector<uint8_t> out(static_cast<size_t>(frames) * kChannels * 2);
    uint32_t noise = 12345;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += 2 * M_PI * (50.0 + 0.3 * std::sin(2 * M_PI * t / 4)) / kRate;
      for (int c = 0; c < kChannels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        double v = 0.2 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.1 * std::sin(2 * M_PI * 659.3 * t) +
                   0.03 * std::sin(phase) + 0.01 * std::sin(3 * phase) + 0.05 * std::sin(2 * M_PI * 15 * t) + hiss;
        if (i % 13230 == 0) v += 0.6;
        quellix::storePcm16(&out[(static_cast<size_t>(i) * kChannels + c) * 2],
                            static_cast<int16_t>(std::lrint(v * 32767)));
      }
    }
    return out;
  }();
  return bytes;
}

enum Modules : int { kClicks = 1, kNoise = 2, kHum = 4, kRestore = 8 };

void BM_Adaptive(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  auto processor = std::make_unique<Processor>();
  const quellix::WaveFormat format = quellix::makePcmFormat(kRate, kChannels, 16);
  processor->SetFormat(&format);
  const bool restore = modules & kRestore;
  processor->SetPopOn(restore || (modules & kClicks));
  processor->SetNoiseReductionOn(restore || (modules & kNoise));
  processor->SetFiltersOn(restore || (modules & kHum));
  processor->SetHum50On(restore || (modules & kHum));
  processor->SetRumbleOn(restore || (modules & kHum));
  processor->SetThreshold(54);
  processor->SetAttenuation(72);
  processor->SetSensitivity(54);
  processor->SetPopMethod(quellix::kMethodAdaptive);
  processor->SetNoiseReductionMethod(quellix::kMethodAdaptive);
  processor->SetFiltersMethod(quellix::kMethodAdaptive);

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

BENCHMARK(BM_Adaptive)->ArgName("modules")->Arg(kClicks)->Arg(kNoise)->Arg(kHum)->Arg(kRestore);

// The Processor and the block of adaptive state it owns: at most 1 MiB.
static void BM_AdaptiveProcessorSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sizeof(Processor));
  state.counters["bytes"] = static_cast<double>(sizeof(Processor) + sizeof(quellix::AdaptiveModules));
}
BENCHMARK(BM_AdaptiveProcessorSize)->Iterations(1);

BENCHMARK_MAIN();
