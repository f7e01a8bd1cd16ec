// Throughput of Processor::Process on 16-bit stereo 44.1 kHz, in 4096-byte
// blocks (the render's block size): samples per second and the multiple of
// real time, for pass-through, each module alone and everything on.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/engine_material.h"
#include "engine/processor.h"

namespace {

using quellix::Processor;
using namespace quellix::bench;

enum Modules : int {
  kNone = 0, kPop = 1, kNoise = 2, kHum = 4, kRumble = 8, kAll = 15, kBypass = 16, kGain = 32
};

void BM_Process(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  auto processor = std::make_unique<Processor>();
  setEngineFormat(*processor);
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

  processMaterial(state, *processor, engineMaterial(Hum::Steady));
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
