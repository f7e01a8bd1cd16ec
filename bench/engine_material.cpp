/*
 * Synthesises the benchmark signals as 16-bit PCM and times a Processor over them. Both variants
 * are built on the first request and then shared by reference, so synthesis stays outside the
 * timed loop. The caller sets the Processor's format before running the loop, which does not set
 * it.
 */
#include "bench/engine_material.h"

#include <cmath>

#include "engine/pcm.h"
#include "formats/convert.h"

namespace quellix::bench {
namespace {

constexpr int kBlockBytes = 4096;
constexpr int kSeconds = 10;
constexpr int kClickEvery = 13230;  // frames: 0.3 s
constexpr double kRealTimeSamplesPerSecond = static_cast<double>(kEngineRate) * kEngineChannels;

std::vector<uint8_t> makeMaterial(Hum hum) {
  const int frames = kSeconds * kEngineRate;
  std::vector<uint8_t> out(static_cast<size_t>(frames) * kEngineChannels * 2);
  uint32_t noise = 12345;
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kEngineRate;
    // Summing per-frame steps keeps the frequency within 49.7 to 50.3 Hz; multiplying the changing
    // frequency by t would make the swing grow with time.
    phase += 2 * M_PI * (50.0 + 0.3 * std::sin(2 * M_PI * t / 4)) / kEngineRate;
    const double mains = hum == Hum::Steady ? 0.05 * std::sin(2 * M_PI * 50 * t)
                                            : 0.03 * std::sin(phase) + 0.01 * std::sin(3 * phase);
    for (int c = 0; c < kEngineChannels; ++c) {
      // The fixed seed and the wrap at 32 bits give the same hiss on every run, between -0.01 and
      // 0.01.
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
      double v = 0.2 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.1 * std::sin(2 * M_PI * 659.3 * t) + mains +
                 0.05 * std::sin(2 * M_PI * 15 * t) + hiss;
      if (i % kClickEvery == 0) v += 0.6;
      storePcm16(&out[(static_cast<size_t>(i) * kEngineChannels + c) * 2], pcm16OfValue(v));
    }
  }
  return out;
}

}  // namespace

const std::vector<uint8_t>& engineMaterial(Hum hum) {
  static const std::vector<uint8_t> steady = makeMaterial(Hum::Steady);
  static const std::vector<uint8_t> drifting = makeMaterial(Hum::Drifting);
  return hum == Hum::Steady ? steady : drifting;
}

void setEngineFormat(Processor& processor) {
  const WaveFormat format = makePcmFormat(kEngineRate, kEngineChannels, 16);
  processor.SetFormat(&format);
}

void processMaterial(benchmark::State& state, Processor& processor, const std::vector<uint8_t>& material) {
  std::vector<uint8_t> out(kBlockBytes);
  size_t offset = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    // Only whole blocks are used: 1,764,000 bytes give 430 blocks, and the last 2,720 bytes are
    // skipped. The material must hold at least one block.
    if (offset + kBlockBytes > material.size()) offset = 0;
    processor.Process(material.data() + offset, kBlockBytes, out.data());
    benchmark::DoNotOptimize(out.data());
    offset += kBlockBytes;
    samples += kBlockBytes / 2;
  }
  state.SetItemsProcessed(samples);
  // kIsRate divides by the elapsed time: 882,000 samples are 10 s of stereo, so 0.1 s of work
  // reports 100.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / kRealTimeSamplesPerSecond, benchmark::Counter::kIsRate);
}

}  // namespace quellix::bench
