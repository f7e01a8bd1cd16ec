// Rendering a FLAC file through libsndfile: ten minutes of the 44.1 kHz
// 16-bit stereo test material (bench/test_wave.h) as FLAC, rendered to FLAC
// with every module off and with every module on, against decoding it and
// encoding it again with no processing at all (the cost of the codec alone).
//
//   BM_FlacTranscode      read with the libsndfile reader, written with its
//                         writer: what any render of FLAC costs at least
//   BM_FlacModulesOff     renderCurrentFile, every module off
//   BM_FlacAllOn          noise reduction, pop, filters, rumble, 50 Hz hum
//
// The source is made at start-up in a new folder under $TMPDIR (else /tmp)
// and removed at exit; each iteration writes a fresh destination, removed
// outside the timed part. Wall-clock times.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/sound_file.h"
#include "bench/test_wave.h"
#include "engine/processor.h"
#include "engine/settings.h"
#include "platform/prompts.h"

namespace {

using namespace quellix;

constexpr double kSeconds = 600.0;

std::string gFolder;
std::string gFlac;     // the source
int64_t gFrames = 0;   // its frames

struct CountingPrompts : Prompts {
  void showMessage(std::string_view, std::string_view text, MessageIcon) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    ++count;
  }
  int count = 0;
};

std::string destination(const char* stem) {
  static int serial = 0;
  return gFolder + "/" + stem + "-" + std::to_string(++serial) + ".flac";
}

// The test material as FLAC, through our own writer.
bool makeSource() {
  const std::string wave = gFolder + "/source.wav";
  if (!bench::writeTestWave(wave, kSeconds).empty()) return false;
  CountingPrompts prompts;
  std::atomic<int32_t> looped{0};
  CurrentFile file(prompts, looped);
  if (!file.setPath(wave) || file.openCurrentFile() != 0) return false;
  gFlac = gFolder + "/source.flac";
  SoundWriter w;
  if (createSound(gFlac, SoundContainer::Flac, file.format(), {}, w) != 0) return false;
  std::vector<uint8_t> block(65536);
  int32_t got = 0;
  bool ended = false;
  while (!ended) {
    ended = file.readCurrentBlock(block.data(), static_cast<int32_t>(block.size()), &got) != 0;
    if (writeSound(w, block.data(), got) != 0) return false;
  }
  gFrames = bench::testWaveFrames(kSeconds);
  ::unlink(wave.c_str());
  return finishSound(w) == 0;
}

void BM_FlacTranscode(benchmark::State& state) {
  std::vector<uint8_t> block(65536 - 65536 % 4);
  for (auto _ : state) {
    const std::string out = destination("transcode");
    SoundReader r;
    SoundWriter w;
    if (openSound(gFlac, r) != 0 || createSound(out, SoundContainer::Flac, r.format, {}, w) != 0) {
      state.SkipWithError("cannot open the source or the output");
      break;
    }
    int32_t got = 0;
    do {
      readSound(r, static_cast<int32_t>(block.size()), block.data(), &got);
      writeSound(w, block.data(), got);
    } while (got == static_cast<int32_t>(block.size()));
    finishSound(w);
    closeSound(r);
    state.PauseTiming();
    ::unlink(out.c_str());
    state.ResumeTiming();
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_FlacRender(benchmark::State& state, bool allOn) {
  auto processor = std::make_unique<Processor>();
  PanelSettings panel;
  const int32_t on = allOn ? 1 : 0;
  const int32_t values[12] = {panel.threshold, panel.attenuation, panel.sensitivity, on, on, on, on, 0, on,
                              panel.outputLevelLeft, panel.outputLevelRight, 0};
  ApplySettings(*processor, panel, values);
  CountingPrompts prompts;
  std::atomic<int32_t> looped{0};
  CurrentFile file(prompts, looped);
  file.setEveryFormat(true);
  RenderOptions options;
  options.everyFormat = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = destination("render");
    file.closeCurrentFile();
    if (!file.setPath(gFlac) || file.openCurrentFile() != 0) {
      state.SkipWithError("cannot open the source");
      break;
    }
    state.ResumeTiming();
    const RenderResult result = renderCurrentFile(file, *processor, out, options);
    state.PauseTiming();
    file.closeCurrentFile();
    ::unlink(out.c_str());
    state.ResumeTiming();
    if (result.status != RenderResult::Status::Saved || result.framesWritten != gFrames || prompts.count != 0) {
      state.SkipWithError(result.message.empty() ? "the render is not the expected one" : result.message.c_str());
      break;
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_FlacModulesOff(benchmark::State& state) { BM_FlacRender(state, false); }
void BM_FlacAllOn(benchmark::State& state) { BM_FlacRender(state, true); }

BENCHMARK(BM_FlacTranscode)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacModulesOff)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacAllOn)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/quellix-flac-bench.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  gFolder = pattern;
  if (!makeSource()) {
    std::fprintf(stderr, "cannot make the FLAC source in %s\n", gFolder.c_str());
    std::filesystem::remove_all(gFolder);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(gFolder);
  return 0;
}
