// The CPU cost of the restoration report's parts on one core, for 10 minutes of
// 44.1 kHz stereo (the render's blocks of 64k frames): the loudness
// (libebur128), every other figure of a stream, and the pictures drawn and
// encoded from two streams' figures. The report analyses two streams (the
// source and the result), so its analysis costs twice the first two.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "report/report_pictures.h"
#include "report/stream_analysis.h"
#include "report/stream_pipeline.h"

namespace {

using namespace quellix::report;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kFrames = int64_t{kRate} * 600;

// Ten minutes of a chord with hiss and a faint 50 Hz hum, the same on every run.
const std::vector<float>& material() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(static_cast<size_t>(kFrames * kChannels));
    const double pi = std::acos(-1.0);
    uint32_t noise = 1;
    for (int64_t f = 0; f < kFrames; ++f) {
      const double t = static_cast<double>(f) / kRate;
      const double chord = 0.2 * std::sin(2 * pi * 220 * t) + 0.1 * std::sin(2 * pi * 331 * t) +
                           0.01 * std::sin(2 * pi * 50 * t);
      for (int c = 0; c < kChannels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = 0.01 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
        s[static_cast<size_t>(f * kChannels + c)] = static_cast<float>(chord + hiss);
      }
    }
    return s;
  }();
  return samples;
}

void analyse(benchmark::State& state, AnalysisPart part) {
  const std::vector<float>& s = material();
  for (auto _ : state) {
    StreamAnalysisPtr a = makeStreamAnalysis(kRate, kChannels, kFrames);
    for (int64_t f = 0; f < kFrames; f += kPipelineBlockFrames) {
      addFrames(*a, s.data() + f * kChannels, std::min(kPipelineBlockFrames, kFrames - f), part);
    }
    benchmark::DoNotOptimize(finishStreamAnalysis(*a));
  }
}

void BM_ReportLoudness(benchmark::State& state) { analyse(state, AnalysisPart::Loudness); }
void BM_ReportSignal(benchmark::State& state) { analyse(state, AnalysisPart::Signal); }

void BM_ReportPictures(benchmark::State& state) {
  const std::vector<float>& s = material();
  StreamAnalysisPtr a = makeStreamAnalysis(kRate, kChannels, kFrames);
  addFrames(*a, s.data(), kFrames, AnalysisPart::Signal);
  const StreamFigures f = finishStreamAnalysis(*a);
  const std::vector<double> hum{50, 100, 150};
  const std::vector<double> clicks{1.0, 2.5, 30.0};
  loadPictureFonts();
  for (auto _ : state) {
    const QImage pictures[] = {drawSpectrograms(f, f), drawAverageSpectra(f, f, hum), drawWaveform(f, clicks)};
    for (const QImage& p : pictures) benchmark::DoNotOptimize(pngBytes(p));
  }
}

}  // namespace

BENCHMARK(BM_ReportLoudness)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReportSignal)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReportPictures)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The pictures' fonts need a QGuiApplication (offscreen, as the report's module makes it).
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
