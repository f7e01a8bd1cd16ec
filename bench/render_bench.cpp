// Rendering a file to disk: renderCurrentFile on ten minutes of 44.1 kHz
// 16-bit stereo test material (about 106 MB), against a plain 64 KiB
// read/write copy of the same file as the reference for the cost of the I/O.
//
//   BM_CopyFile          the reference copy
//   BM_RenderModulesOff  every module off at the default output levels: the
//                        file layer and the engine's metered copy
//   BM_RenderGainOnly    every module off, output levels 40 and 58: the file
//                        layer, the conversions and the output stage
//   BM_RenderAllOn       noise reduction, pop, filters, rumble and 50 Hz hum
//   BM_*Deep             the same on ten minutes of 96 kHz 24-bit stereo
//                        (the 16-bit material as 24-bit samples, about
//                        346 MB), rendered with every format taken
//   BM_RenderAllOn24     every module on, the 16-bit material as 24-bit
//                        samples at its own 44.1 kHz: the same audio as
//                        BM_RenderAllOn, so the cost per sample of the
//                        24-bit path compares with the 16-bit one's
//   BM_ProcessAllOn[24]  Processor::Process alone, every module on, on the
//                        first minute of the 16-bit and the 24-bit 44.1 kHz
//                        source in memory, in the render's blocks
//
// The other settings are the panel's defaults.
//
// The source is written at start-up into a new folder under $TMPDIR (else
// /tmp), on the file system of the user's own files rather than in memory,
// and synced so that its write-back cannot overlap the measurements; the
// folder is removed at exit, also on SIGINT, SIGTERM and SIGHUP. Each
// iteration writes a fresh destination and removes it afterwards, outside
// the timed part. Neither the copy nor the render syncs a new file, so both
// read the source from the page cache and write into it. Times are
// wall-clock times, the I/O being part of the cost. The summary after the
// table gives render / copy and the multiple of real time, from the medians
// when the benchmarks are repeated.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "bench/test_wave.h"
#include "engine/processor.h"
#include "engine/settings.h"
#include "platform/prompts.h"

namespace {

using quellix::CurrentFile;
using quellix::Processor;
using quellix::RenderResult;

constexpr double kSourceSeconds = 600.0;
constexpr size_t kCopyBufferBytes = 64 * 1024;

std::string gFolder;        // the benchmark's own folder; removed at exit

// A source file and what a render of it must give.
struct Source {
  std::string path;
  int64_t bytes = 0;    // its length
  uint32_t frames = 0;  // its frames
  double seconds = 0;
  bool deep = false;    // rendered with every format taken
};
Source gClassic;  // 44.1 kHz 16-bit stereo
Source gDeep;     // 96 kHz 24-bit stereo
Source gDeep44;   // 44.1 kHz 24-bit stereo, the 16-bit material's samples
constexpr uint32_t kDeepRate = 96000;

// The audio layer's messages, printed; any message fails the benchmark.
class StderrPrompts : public quellix::Prompts {
 public:
  void showMessage(std::string_view caption, std::string_view text, quellix::MessageIcon) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    ++count;
  }
  int count = 0;
};

std::string freshDestination(const char* stem) {
  static int serial = 0;
  return gFolder + "/" + stem + "-" + std::to_string(++serial) + ".wav";
}

std::string errnoText(const std::string& what, int e) { return what + ": " + std::strerror(e); }

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// read() and write() in 64 KiB pieces, as the simplest program would copy.
std::string copyFile(const std::string& from, const std::string& to, std::vector<uint8_t>& buffer) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoText("open " + from, errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return errnoText("create " + to, e);
  }
  std::string error;
  for (;;) {
    const ssize_t r = ::read(in, buffer.data(), buffer.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = errnoText("read " + from, errno);
      break;
    }
    if (r == 0) break;
    if (!writeAll(out, buffer.data(), static_cast<size_t>(r))) {
      error = errnoText("write " + to, errno);
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && error.empty()) error = errnoText("close " + to, errno);
  return error;
}

int64_t fileLength(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void BM_Copy(benchmark::State& state, const Source& source) {
  std::vector<uint8_t> buffer(kCopyBufferBytes);
  for (auto _ : state) {
    const std::string destination = freshDestination("copy");
    const std::string error = copyFile(source.path, destination, buffer);
    state.PauseTiming();
    const int64_t length = fileLength(destination);
    ::unlink(destination.c_str());
    state.ResumeTiming();
    if (!error.empty() || length != source.bytes) {
      state.SkipWithError(error.empty() ? "the copy has the wrong length" : error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * source.bytes);
}

void BM_CopyFile(benchmark::State& state) { BM_Copy(state, gClassic); }
void BM_CopyFileDeep(benchmark::State& state) { BM_Copy(state, gDeep); }

enum class Modules { Off, GainOnly, AllOn };

// The panel's default positions with the switches of the case, applied as
// the program and quellix-render apply settings: a fresh Processor's
// derived values (the noise threshold) are not those of the positions.
std::unique_ptr<Processor> processorFor(Modules modules) {
  auto processor = std::make_unique<Processor>();
  quellix::PanelSettings panel;
  const int32_t on = modules == Modules::AllOn ? 1 : 0;
  const int32_t values[12] = {panel.threshold, panel.attenuation, panel.sensitivity,
                              on,  // noise reduction
                              on,  // filters
                              on,  // rumble
                              on,  // 50 Hz hum
                              0,   // 60 Hz hum
                              on,  // pop
                              modules == Modules::GainOnly ? 40 : panel.outputLevelLeft,
                              modules == Modules::GainOnly ? 58 : panel.outputLevelRight, 0};
  quellix::ApplySettings(*processor, panel, values);
  return processor;
}

void BM_Render(benchmark::State& state, Modules modules, const Source& source) {
  auto processor = processorFor(modules);

  StderrPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  file.setEveryFormat(source.deep);
  quellix::RenderOptions options;
  options.everyFormat = source.deep;
  double renderSeconds = 0.0;  // wall time inside renderCurrentFile

  for (auto _ : state) {
    state.PauseTiming();
    const std::string destination = freshDestination("render");
    // The render leaves its result open as the current file: start each
    // iteration from the source again, as the user's open file.
    file.closeCurrentFile();
    if (!file.setPath(source.path) || file.openCurrentFile() != 0) {
      state.ResumeTiming();
      state.SkipWithError("cannot open the source");
      break;
    }
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const RenderResult result = source.deep ? renderCurrentFile(file, *processor, destination, options)
                                            : renderCurrentFile(file, *processor, destination);
    const auto end = std::chrono::steady_clock::now();

    state.PauseTiming();
    renderSeconds += std::chrono::duration<double>(end - start).count();
    file.closeCurrentFile();
    const int64_t length = fileLength(destination);
    ::unlink(destination.c_str());
    state.ResumeTiming();
    if (result.status != RenderResult::Status::Saved || !result.reopened ||
        result.framesWritten != source.frames || length != source.bytes || prompts.count != 0) {
      const std::string why = result.message.empty() ? "the rendered file is not the expected one"
                                                     : result.message;
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * source.bytes);
  if (renderSeconds > 0.0) {
    state.counters["x_realtime"] =
        static_cast<double>(state.iterations()) * source.seconds / renderSeconds;
    state.counters["ns_per_sample"] =
        renderSeconds * 1e9 / (static_cast<double>(state.iterations()) * source.frames * 2);
  }
}

void BM_RenderModulesOff(benchmark::State& state) { BM_Render(state, Modules::Off, gClassic); }
void BM_RenderGainOnly(benchmark::State& state) { BM_Render(state, Modules::GainOnly, gClassic); }
void BM_RenderAllOn(benchmark::State& state) { BM_Render(state, Modules::AllOn, gClassic); }
void BM_RenderModulesOffDeep(benchmark::State& state) { BM_Render(state, Modules::Off, gDeep); }
void BM_RenderAllOnDeep(benchmark::State& state) { BM_Render(state, Modules::AllOn, gDeep); }
void BM_RenderAllOn24(benchmark::State& state) { BM_Render(state, Modules::AllOn, gDeep44); }

// The engine alone on the first minute of a 44.1 kHz source held in memory,
// in the render's blocks (4096 bytes for 16-bit, whole passes of the chain
// for deep formats): what the two paths cost per sample without the file layer.
void BM_Process(benchmark::State& state, const Source& source, int32_t blockBytes) {
  StderrPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  file.setEveryFormat(source.deep);
  const quellix::WaveFormat format = quellix::makePcmFormat(quellix::bench::kTestWaveRate, 2, source.deep ? 24 : 16);
  const int32_t frames = 60 * static_cast<int32_t>(quellix::bench::kTestWaveRate);
  std::vector<uint8_t> in(static_cast<size_t>(frames) * format.blockAlign), out(in.size());
  int32_t got = 0;
  if (!file.setPath(source.path) || file.openCurrentFile() != 0 ||
      file.readCurrentBlock(in.data(), static_cast<int32_t>(in.size()), &got) != 0) {
    state.SkipWithError("cannot read the source");
    return;
  }
  auto processor = processorFor(Modules::AllOn);
  if ((source.deep ? processor->SetStreamFormat(&format) : processor->SetFormat(&format)) != 0) {
    state.SkipWithError("the Processor refuses the format");
    return;
  }
  const int32_t blocks = static_cast<int32_t>(in.size()) / blockBytes;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t b = 0; b < blocks; ++b) {
      processor->Process(in.data() + b * blockBytes, blockBytes, out.data() + b * blockBytes);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
  }
  const double samples = static_cast<double>(blocks) * blockBytes / (format.blockAlign / 2);
  if (seconds > 0.0) state.counters["ns_per_sample"] = seconds * 1e9 / (samples * static_cast<double>(state.iterations()));
}

void BM_ProcessAllOn(benchmark::State& state) { BM_Process(state, gClassic, quellix::kRenderBlockBytes); }
// Five passes of 512 stereo frames of 6 bytes, as the render cuts 24-bit stereo.
void BM_ProcessAllOn24(benchmark::State& state) { BM_Process(state, gDeep44, 5 * quellix::kWorkSize * 3); }

BENCHMARK(BM_CopyFile)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderModulesOff)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderGainOnly)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAllOn)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFileDeep)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderModulesOffDeep)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAllOnDeep)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAllOn24)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAllOn)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAllOn24)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console table, then a summary: the median of the repetitions when
// there are several (or their median aggregate), else the single run.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Measured& m = measured_[run.run_name.function_name];
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto x = run.counters.find("x_realtime");
      const double realTime = x == run.counters.end() ? 0.0 : x->second.value;
      const auto ns = run.counters.find("ns_per_sample");
      const double perSample = ns == run.counters.end() ? 0.0 : ns->second.value;
      if (run.run_type == Run::RT_Iteration) {
        m.seconds.push_back(seconds);
        m.realTime.push_back(realTime);
        m.perSample.push_back(perSample);
      } else if (run.aggregate_name == "median") {
        m.medianSeconds = seconds;
        m.medianRealTime = realTime;
        m.medianPerSample = perSample;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = secondsOf("BM_CopyFile");
    const double off = secondsOf("BM_RenderModulesOff");
    const double allOn = secondsOf("BM_RenderAllOn");
    std::printf("\nSummary (%s):\n", repeated_ ? "median of the repetitions" : "one run");
    if (copy > 0) std::printf("  copy %.1f ms\n", copy * 1e3);
    if (off > 0) std::printf("  render, modules off %.1f ms", off * 1e3);
    if (off > 0 && copy > 0) std::printf(" = %.2f x copy (target <= 2)", off / copy);
    if (off > 0) std::printf("\n");
    const double gainOnly = secondsOf("BM_RenderGainOnly");
    if (gainOnly > 0 && copy > 0) {
      std::printf("  render, modules off, output levels 40/58 %.1f ms = %.2f x copy\n", gainOnly * 1e3,
                  gainOnly / copy);
    }
    if (allOn > 0) {
      std::printf("  render, all modules on %.1f ms = %.0f x real time (target >= 400)\n",
                  allOn * 1e3, realTimeOf("BM_RenderAllOn"));
    }
    const double copyDeep = secondsOf("BM_CopyFileDeep");
    const double offDeep = secondsOf("BM_RenderModulesOffDeep");
    const double allOnDeep = secondsOf("BM_RenderAllOnDeep");
    if (offDeep > 0 && copyDeep > 0) {
      std::printf("  96 kHz 24-bit: copy %.1f ms, render modules off %.1f ms = %.2f x copy (target <= 2)\n",
                  copyDeep * 1e3, offDeep * 1e3, offDeep / copyDeep);
    }
    const double nsDeep = perSampleOf("BM_RenderAllOnDeep");
    const double ns16 = perSampleOf("BM_RenderAllOn");
    if (allOnDeep > 0 && nsDeep > 0 && ns16 > 0) {
      std::printf("  96 kHz 24-bit, all modules on %.1f ms = %.0f x real time, %.2f ns per sample "
                  "against %.2f for 16-bit (target: no more)\n",
                  allOnDeep * 1e3, realTimeOf("BM_RenderAllOnDeep"), nsDeep, ns16);
    }
    const double ns24 = perSampleOf("BM_RenderAllOn24");
    if (ns24 > 0 && ns16 > 0) {
      std::printf("  the same 44.1 kHz material as 24-bit, all modules on: %.2f ns per sample against %.2f "
                  "for 16-bit = %.2f x (target <= 1)\n",
                  ns24, ns16, ns24 / ns16);
    }
    const double engine24 = perSampleOf("BM_ProcessAllOn24");
    const double engine16 = perSampleOf("BM_ProcessAllOn");
    if (engine24 > 0 && engine16 > 0) {
      std::printf("  the engine alone on a minute of it in memory: %.2f ns per sample for 24-bit against %.2f "
                  "for 16-bit = %.2f x\n",
                  engine24, engine16, engine24 / engine16);
    }
    std::fflush(stdout);
  }

 private:
  struct Measured {
    std::vector<double> seconds, realTime, perSample;
    double medianSeconds = 0, medianRealTime = 0, medianPerSample = 0;
  };

  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  const Measured* find(const std::string& name) {
    const auto it = measured_.find(name);
    return it == measured_.end() ? nullptr : &it->second;
  }
  double secondsOf(const std::string& name) {
    const Measured* m = find(name);
    if (!m) return 0;
    if (m->medianSeconds > 0 || m->seconds.size() > 1) repeated_ = true;
    return m->medianSeconds > 0 ? m->medianSeconds : median(m->seconds);
  }
  double realTimeOf(const std::string& name) {
    const Measured* m = find(name);
    if (!m) return 0;
    return m->medianRealTime > 0 ? m->medianRealTime : median(m->realTime);
  }

  double perSampleOf(const std::string& name) {
    const Measured* m = find(name);
    if (!m) return 0;
    return m->medianPerSample > 0 ? m->medianPerSample : median(m->perSample);
  }

  std::map<std::string, Measured> measured_;
  bool repeated_ = false;
};

std::string fileSystemName(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs (in memory)";
    case 0x794C7630: return "overlayfs";
    case 0x6969: return "nfs";
    case 0x2FC12FC1: return "zfs";
    case 0xF2F52010: return "f2fs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
      return text;
    }
  }
}

void removeFolder() {
  if (gFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

// The signals that end the program are taken by one thread that removes the
// folder and exits, so the removal never runs inside a signal handler.
void removeFolderOnSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    sigwait(&set, &signal);
    removeFolder();
    std::_Exit(128 + signal);
  }).detach();
}

// The deep source: the 16-bit material's samples as 24-bit ones (low byte
// zero), looped to ten minutes at 96 kHz, in the EXTENSIBLE layout.
std::string writeDeepSource(const std::string& from, const std::string& to, uint32_t rate) {
  quellix::WaveReader reader;
  if (quellix::openWave(from, reader) != 0 || quellix::seekWaveData(reader) != 0) return "cannot read " + from;
  quellix::WaveFileLayout layout;
  layout.stream.sample = quellix::intSamples(24);
  layout.stream.channels = 2;
  layout.stream.rate = rate;
  layout.layout = quellix::chooseLayout(layout.stream);
  quellix::WaveWriter writer;
  int error = 0;
  if (quellix::createWaveFile(writer, quellix::BufferedFile::open(to, quellix::BufferedFile::Mode::Create, &error),
                              layout) != 0) {
    return "cannot create " + to;
  }
  quellix::beginWaveData(writer);
  const uint64_t samples = static_cast<uint64_t>(kSourceSeconds * rate) * 2;
  std::vector<uint8_t> in(64 * 1024), out(in.size() / 2 * 3);
  for (uint64_t done = 0; done < samples;) {
    int32_t got = 0;
    if (quellix::readWave(reader, static_cast<int32_t>(in.size()), in.data(), &got) != 0) return "cannot read " + from;
    if (got == 0) {
      quellix::seekWaveData(reader);
      continue;
    }
    const auto n = std::min<uint64_t>(static_cast<uint64_t>(got) / 2, samples - done);
    for (uint64_t i = 0; i < n; ++i) {
      out[3 * i] = 0;
      out[3 * i + 1] = in[2 * i];
      out[3 * i + 2] = in[2 * i + 1];
    }
    if (quellix::writeWave(writer, out.data(), static_cast<int32_t>(n * 3)) != static_cast<int32_t>(n * 3)) {
      return "cannot write " + to;
    }
    done += n;
  }
  quellix::closeWave(reader);
  return quellix::finishWave(writer, 0) == 0 ? "" : "cannot finish " + to;
}

// Makes the folder and the sources; false after a message.
bool makeSource() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = base + "/quellix-render-bench.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "render_bench: cannot create a folder in %s: %s\n", base.c_str(),
                 std::strerror(errno));
    return false;
  }
  gFolder = name.data();
  gClassic.path = gFolder + "/source.wav";

  const auto start = std::chrono::steady_clock::now();
  const std::string error = quellix::bench::writeTestWave(gClassic.path, kSourceSeconds);
  if (!error.empty()) {
    std::fprintf(stderr, "render_bench: %s\n", error.c_str());
    return false;
  }
  gDeep.path = gFolder + "/deep.wav";
  gDeep44.path = gFolder + "/deep44.wav";
  for (const auto& [path, rate] : {std::pair{gDeep.path, kDeepRate}, std::pair{gDeep44.path, quellix::bench::kTestWaveRate}}) {
    if (const std::string e = writeDeepSource(gClassic.path, path, rate); !e.empty()) {
      std::fprintf(stderr, "render_bench: %s\n", e.c_str());
      return false;
    }
  }
  for (const std::string& path : {gClassic.path, gDeep.path, gDeep44.path}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      std::fprintf(stderr, "render_bench: cannot sync %s: %s\n", path.c_str(), std::strerror(errno));
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gClassic.bytes = fileLength(gClassic.path);
  gClassic.frames = quellix::bench::testWaveFrames(kSourceSeconds);
  gClassic.seconds = kSourceSeconds;
  gDeep.bytes = fileLength(gDeep.path);
  gDeep.frames = static_cast<uint32_t>(kSourceSeconds * kDeepRate);
  gDeep.seconds = kSourceSeconds;
  gDeep.deep = true;
  gDeep44.bytes = fileLength(gDeep44.path);
  gDeep44.frames = gClassic.frames;
  gDeep44.seconds = kSourceSeconds;
  gDeep44.deep = true;

  char size[160];
  std::snprintf(size, sizeof size,
                "%.0f s of 44.1 kHz 16-bit stereo, %lld bytes, and of 96 kHz 24-bit stereo, %lld bytes, made in %.1f s",
                kSourceSeconds, static_cast<long long>(gClassic.bytes), static_cast<long long>(gDeep.bytes), took);
  benchmark::AddCustomContext("render_source", size);
  benchmark::AddCustomContext("render_folder", gFolder + " (" + (tmp && *tmp ? "$TMPDIR" : "/tmp") +
                                                   ", " + fileSystemName(gFolder) + ")");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  removeFolderOnSignals();
  std::atexit(removeFolder);
  if (!makeSource()) return 1;

  SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                 : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  removeFolder();
  return 0;
}
