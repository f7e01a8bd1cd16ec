// Streaming through the transport on the virtual devices with the fast
// clock: how much faster than real time the whole path runs, with its
// thread hand-offs and messages, for file playback (refill and processing
// on the device thread, 1024-byte buffers) and play-through (processing on
// the pumping thread, 10240-byte buffers). 44.1 kHz 16-bit stereo; the
// device output goes nowhere. Counters: x_realtime = seconds of audio
// streamed per second of wall-clock time.
//
//   BM_FilePlayback/0  every module off     BM_FilePlayback/1  all on
//   BM_PlayThrough/0   every module off     BM_PlayThrough/1   all on

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/commands.h"
#include "audio/transport.h"
#include "audio/wave_writer.h"
#include "platform/message_queue.h"
#include "platform/virtual_sound.h"

namespace {

using namespace quellix;

struct QuietView : TransportView {
  void showPlayButton(bool) override {}
  void clearOutputMeters() override {}
  void updateWindowTitle() override {}
  void enableMenuItem(uint32_t, bool) override {}
  void checkMenuItem(uint32_t, bool) override {}
  void redrawMenuBar() override {}
  SaveAnswer askSaveProcessed() override { return SaveAnswer::No; }
};

struct QuietPrompts : Prompts {
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
};

constexpr double kBytesPerSecond = 176400.0;

void configure(Processor& p, bool allOn) {
  p.SetNoiseReductionOn(allOn);
  p.SetPopOn(allOn);
  p.SetFiltersOn(allOn);
  p.SetHum50On(allOn);
  p.SetRumbleOn(allOn);
}

struct Rig {
  std::unique_ptr<SoundSystem> sound = openVirtualSoundSystem({true, "", ""});
  Processor processor;
  MessageQueue window;
  QuietPrompts prompts;
  QuietView view;
  Transport transport{*sound, processor, window, prompts, view};
  std::string path;

  Rig() {
    setUpDevices(transport);
    char folder[] = "/tmp/quellix-transport-bench.XXXXXX";
    if (mkdtemp(folder) != nullptr) path = std::string(folder) + "/source.wav";
  }
  ~Rig() {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  // Ten seconds of a ramp, played looped.
  bool openSource() {
    const WaveFormat format = makePcmFormat(44100, 2, 16);
    WaveWriter writer;
    if (createWave(writer, path, format) != 0) return false;
    beginWaveData(writer);
    std::vector<uint8_t> data(176400 * 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const auto size = static_cast<int32_t>(data.size());
    if (writeWave(writer, data.data(), size) != size) return false;
    if (finishWave(writer, static_cast<uint32_t>(data.size() / 4)) != 0) return false;
    if (!transport.file().setPath(path) || transport.file().openCurrentFile() != 0) return false;
    transport.fileOpened();
    transport.playLoopedCommand();
    return transport.output() != nullptr;
  }
  // Handles messages until `bytes` more have been sent to the output.
  void stream(uint32_t bufferBytes, double bytes) {
    Message m;
    double sent = 0;
    while (sent < bytes && window.take(&m, std::chrono::seconds(10))) {
      transport.handleMessage(m);
      if (m.id == UM_OUTBUF_DONE) sent += bufferBytes;
    }
  }
};

// Plays, and streams five seconds of audio per iteration.
void measure(benchmark::State& state, Rig& rig, uint32_t bufferBytes) {
  rig.transport.playCommand();
  const double bytes = 5 * kBytesPerSecond;
  for (auto _ : state) rig.stream(bufferBytes, bytes);
  rig.transport.stopCommand(0);
  state.counters["x_realtime"] =
      benchmark::Counter(bytes / kBytesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FilePlayback(benchmark::State& state) {
  Rig rig;
  configure(rig.processor, state.range(0) != 0);
  if (!rig.openSource()) {
    state.SkipWithError("cannot set up the source file");
    return;
  }
  measure(state, rig, Transport::kPlaybackBufferBytes);
}
BENCHMARK(BM_FilePlayback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayThrough(benchmark::State& state) {
  Rig rig;
  configure(rig.processor, state.range(0) != 0);
  rig.transport.playThroughCommand();
  if (!rig.transport.playThrough()) {
    state.SkipWithError("cannot open the virtual devices");
    return;
  }
  measure(state, rig, Transport::kPlayThroughBufferBytes);
}
BENCHMARK(BM_PlayThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
