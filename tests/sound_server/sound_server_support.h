#pragma once
// What the tests of the PortAudio back end share: the test signal, finding it
// in a recording, the PulseAudio programs they run beside the code under test
// (parec records quellix_out.monitor, pacat feeds quellix_in), a capture of
// stderr, and a folder for their files that is kept when a test fails.
//
// The daemon (scripts/pulse-server) is started by the CTest fixture; the
// tests reach it through PULSE_SERVER, HOME and XDG_RUNTIME_DIR.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/wave_format.h"
#include "audio/transport.h"
#include "engine/processor.h"
#include "platform/message_queue.h"
#include "platform/portaudio_sound.h"
#include "platform/sound_system.h"
#include "tests/audio/transport_test_support.h"

namespace quellix::test {

inline constexpr uint32_t kRate = 44100;
inline constexpr uint16_t kChannels = 2;
inline WaveFormat cdFormat() { return makePcmFormat(kRate, kChannels, 16); }

// 3 s of 16-bit stereo, interleaved: a logarithmic sweep from 100 Hz to 10 kHz
// at half scale on the left, pseudo-random samples over the whole range
// (both extremes included) on the right. Its first frame is not silence.
std::vector<int16_t> testSignal();

// What is played in a format, and what the 44100 Hz 16-bit stereo monitor of
// the null sink should record from it.
struct PlayedSignal {
  WaveFormat format;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> expected;
};
// The test signal as it is (16-bit stereo).
PlayedSignal cdSignal();
// Its left channel cut to 8-bit unsigned mono, which the server widens
// (sample - 128) * 256 and puts on both channels.
PlayedSignal eightBitMonoSignal();

// The frame of `recording` (interleaved stereo) where `signal` starts: the
// first frame from which the signal's first 16 frames follow exactly.
// Searches from frame `from`; returns SIZE_MAX when the start is not there.
size_t findSignal(std::span<const int16_t> recording, const std::vector<int16_t>& signal,
                  size_t from = 0);

// Whether `recording` holds `signal` sample for sample from frame `start`
// (SIZE_MAX: not found), then at least `tailFrames` frames of silence.
::testing::AssertionResult holdsSignalAt(const std::vector<int16_t>& recording, size_t start,
                                         const std::vector<int16_t>& signal, size_t tailFrames);
// Whether the frames of `recording` before `start` are all silent.
::testing::AssertionResult silentBefore(const std::vector<int16_t>& recording, size_t start);

// The id of the output or input device named `name`, or kWaveMapper for a
// null name; kNoDevice when there is no such device.
inline constexpr uint32_t kNoDevice = 0xFFFFFFFEu;
uint32_t outputDeviceId(SoundSystem& system, const char* name);
uint32_t inputDeviceId(SoundSystem& system, const char* name);

// Plays `bytes` through a started stream in blocks of `block` bytes (whole
// frames), then waits until drained() and stops it. Fails the test on a
// failed write.
void playThrough(OutputStream& stream, const std::vector<uint8_t>& bytes, size_t block = 1024);

// The file as 16-bit samples (a trailing odd byte is left out).
std::vector<int16_t> readSamples(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples);

// A child process; killed (SIGTERM) and waited for when destroyed.
class ChildProcess {
 public:
  // Runs argv[0] from PATH with stdin from `input` and stdout to `output`
  // (empty: /dev/null) and stderr appended to `log`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& input,
               const std::filesystem::path& output, const std::filesystem::path& log);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // False once it has exited (wait() then says how).
  bool running();
  // Waits for the end; the exit code, or 128 + the signal that ended it.
  int wait();
  void terminate();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// parec on quellix_out.monitor, raw s16le 44100 Hz stereo, into a file.
class MonitorRecording {
 public:
  MonitorRecording(const std::filesystem::path& file, const std::filesystem::path& log);
  // Waits until the first bytes are in the file: the recording runs. False
  // if parec ended instead.
  bool waitUntilRecording();
  // Waits until the recording holds `signal` and `tailFrames` frames after
  // it, then stops parec; returns the recording. When the signal has not
  // appeared `slackFrames` frames after the frame count at the call, or
  // parec ends, it stops and returns what it has.
  std::vector<int16_t> finish(const std::vector<int16_t>& signal, size_t tailFrames,
                              size_t slackFrames);

 private:
  std::filesystem::path file_;
  ChildProcess parec_;
};

// Sends file descriptor 2 to a file while it lives; text() is what was written.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file);
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restores stderr (once) and returns what was captured.
  std::string text();

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// A private folder for a test's files (recordings, the programs' logs),
// removed after the test unless it failed.
class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// The transport on the sound server's devices, with the window's messages
// handled by the test.
struct ServerRig {
  std::unique_ptr<SoundSystem> sound = openPortAudioSoundSystem();
  Processor processor;
  MessageQueue window;
  RecordingPrompts prompts;
  RecordingView view;
  std::unique_ptr<Transport> transport;

  // `configure` sets the engine up before the transport is made.
  explicit ServerRig(const std::function<void(Processor&)>& configure = {}) {
    if (configure) configure(processor);
    transport = std::make_unique<Transport>(*sound, processor, window, prompts, view);
  }
  // Handles the devices' messages until `done` holds (false after 60 s).
  template <typename Done>
  bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Message m;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (window.take(&m, std::chrono::milliseconds(10))) transport->handleMessage(m);
    }
    return true;
  }
  void pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  }
};

}  // namespace quellix::test
