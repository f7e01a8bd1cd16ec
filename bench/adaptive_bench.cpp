// Throughput of the adaptive method in Processor::Process on 16-bit stereo
// 44.1 kHz in 4096-byte blocks (the render's): each adaptive module alone,
// the restore preset's chain (every module on, 50 Hz hum), as a multiple of
// real time on one core; and the size of the Processor with its adaptive block.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/engine_material.h"
#include "engine/processor.h"

namespace {

using quellix::Processor;
using namespace quellix::bench;

enum Modules : int { kClicks = 1, kNoise = 2, kHum = 4, kRestore = 8 };

void BM_Adaptive(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  auto processor = std::make_unique<Processor>();
  setEngineFormat(*processor);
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

  processMaterial(state, *processor, engineMaterial(Hum::Drifting));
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
