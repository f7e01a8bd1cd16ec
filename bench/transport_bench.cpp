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
#include "bench/transport_rig.h"
#include "audio/transport.h"
#include "platform/message_queue.h"
#include "platform/virtual_sound.h"

namespace {

using namespace quellix;
using namespace quellix::bench;

constexpr double kBytesPerSecond = 176400.0;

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
    if (!writeRampSource(path)) return false;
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
  switchEveryModule(rig.processor, state.range(0) != 0);
  if (!rig.openSource()) {
    state.SkipWithError("cannot set up the source file");
    return;
  }
  measure(state, rig, Transport::kPlaybackBufferBytes);
}
BENCHMARK(BM_FilePlayback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayThrough(benchmark::State& state) {
  Rig rig;
  switchEveryModule(rig.processor, state.range(0) != 0);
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
