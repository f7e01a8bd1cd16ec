/*
 * Builds the known signals and runs the helper programs that the sound server tests use to compare
 * what was played with what was recorded, sample for sample. A test makes a signal, starts a
 * recorder or player as a child process and moves audio through it. findSignal then gives the
 * start frame on which the silence and content checks depend, with SIZE_MAX passed along as "not
 * found". Samples lie interleaved in memory and little-endian in files, whatever the host's byte
 * order. A recorder's output is read from its file while it still runs, so the search copes with a
 * recording that grows.
 */
#include "tests/sound_server/sound_server_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <thread>

#include "platform/wave_device.h"

extern char** environ;

namespace quellix::test {

namespace fs = std::filesystem;

namespace {

// Frames of the signal's start that findSignal matches.
constexpr size_t kStartFrames = 16;

// The caller must pass a frame that lies wholly inside `samples`; nothing is checked here.
std::string frameText(const std::vector<int16_t>& samples, size_t frame) {
  std::ostringstream text;
  text << "(" << samples[frame * 2] << ", " << samples[frame * 2 + 1] << ")";
  return text.str();
}

}  // namespace

std::vector<int16_t> testSignal() {
  constexpr size_t kFrames = 3 * kRate;
  constexpr double kSeconds = 3.0;
  constexpr double kFrom = 100.0;
  constexpr double kTo = 10000.0;
  const double growth = std::log(kTo / kFrom);
  std::vector<int16_t> samples(kFrames * kChannels);
  uint32_t noise = 0x2545F491u;
  for (size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The phase is the integral of a frequency that grows exponentially, so the pitch glides
    // without jumps: 100 Hz at t = 0, 1000 Hz at 1.5 s, 10000 Hz at 3 s.
    const double phase = 2.0 * std::numbers::pi * kFrom * kSeconds / growth *
                         (std::exp(growth * t / kSeconds) - 1.0);
    // The cosine starts at its peak, so the first left sample is 16384. A silent opening could
    // match the silence recorded before the signal.
    samples[i * 2] = static_cast<int16_t>(std::lround(16384.0 * std::cos(phase)));
    // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so each call yields the
    // same samples and a recording can be compared with a fresh copy. The upper half of the state
    // becomes the sample.
    noise = noise * 1664525u + 1013904223u;
    samples[i * 2 + 1] = static_cast<int16_t>(noise >> 16);
  }
  // Puts both extremes in for certain, next to each other, so that clipping or scaling on the way
  // shows up as a difference.
  samples[1000 * 2 + 1] = INT16_MIN;
  samples[1001 * 2 + 1] = INT16_MAX;
  return samples;
}

PlayedSignal cdSignal() {
  PlayedSignal played{cdFormat(), {}, testSignal()};
  played.bytes.resize(played.expected.size() * 2);
  for (size_t i = 0; i < played.expected.size(); ++i) {
    // Going through uint16_t makes the shift work on the plain bit pattern of a negative sample:
    // -2 is 0xFFFE and is stored as FE FF.
    const auto value = static_cast<uint16_t>(played.expected[i]);
    played.bytes[i * 2] = static_cast<uint8_t>(value & 0xFF);
    played.bytes[i * 2 + 1] = static_cast<uint8_t>(value >> 8);
  }
  return played;
}

PlayedSignal eightBitMonoSignal() {
  const std::vector<int16_t> signal = testSignal();
  PlayedSignal played{makePcmFormat(kRate, 1, 8), {}, {}};
  const size_t frames = signal.size() / kChannels;
  played.bytes.resize(frames);
  played.expected.resize(frames * kChannels);
  for (size_t i = 0; i < frames; ++i) {
    // Division rounds toward zero, so -255 to 255 all become 0. The expected value is rebuilt from
    // the cut sample, not from the original: 16384 gives 64, is sent as byte 192, and is expected
    // back as (192 - 128) * 256 = 16384.
    const int sample = signal[i * kChannels] / 256;  // the sweep: -64 .. 64
    played.bytes[i] = static_cast<uint8_t>(sample + 128);
    played.expected[i * 2] = played.expected[i * 2 + 1] = static_cast<int16_t>(sample * 256);
  }
  return played;
}

size_t findSignal(std::span<const int16_t> recording, const std::vector<int16_t>& signal,
                  size_t from) {
  const size_t match = kStartFrames * kChannels;
  if (signal.size() < match) return SIZE_MAX;
  // The bound keeps the whole 16-frame match inside the recording: with 20 frames, starts 0 to 4
  // are tried. A recording that is too short, or a `from` past its end, skips the loop.
  for (size_t frame = from; frame * kChannels + match <= recording.size(); ++frame) {
    if (std::equal(signal.begin(), signal.begin() + match, recording.begin() + frame * kChannels)) {
      return frame;
    }
  }
  return SIZE_MAX;
}

::testing::AssertionResult holdsSignalAt(const std::vector<int16_t>& recording, size_t start,
                                         const std::vector<int16_t>& signal, size_t tailFrames) {
  const size_t frames = signal.size() / kChannels;
  const size_t recorded = recording.size() / kChannels;
  // This has to come before the length check, because adding to SIZE_MAX would wrap around and
  // could make a missing signal look long enough.
  if (start == SIZE_MAX) {
    return ::testing::AssertionFailure()
           << "the signal's first frames are not in the " << recorded << " recorded frames";
  }
  // Once this has passed, the sample and tail loops below cannot index past the end of the
  // recording.
  if (recorded < start + frames + tailFrames) {
    return ::testing::AssertionFailure()
           << recorded << " frames recorded; the signal starts at frame " << start << " and needs "
           << start + frames + tailFrames << " with its tail of silence";
  }
  // Counts every difference instead of stopping at the first, so the message tells a single bad
  // sample from a stream that slipped out of step.
  size_t differing = 0;
  size_t first = SIZE_MAX;
  for (size_t i = 0; i < signal.size(); ++i) {
    if (recording[start * kChannels + i] != signal[i]) {
      if (first == SIZE_MAX) first = i / kChannels;
      ++differing;
    }
  }
  if (differing > 0) {
    return ::testing::AssertionFailure()
           << differing << " of " << signal.size() << " samples differ; the first in frame "
           << first << " of the signal: played " << frameText(signal, first) << ", recorded "
           << frameText(recording, start + first);
  }
  for (size_t i = (start + frames) * kChannels; i < (start + frames + tailFrames) * kChannels;
       ++i) {
    if (recording[i] != 0) {
      return ::testing::AssertionFailure()
             << "frame " << i / kChannels - start - frames << " after the signal's end is not "
             << "silent: " << frameText(recording, i / kChannels);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult silentBefore(const std::vector<int16_t>& recording, size_t start) {
  // The clamp also covers a start of SIZE_MAX: the whole recording is then checked for silence. An
  // empty recording passes.
  const size_t end = std::min(start, recording.size() / kChannels) * kChannels;
  for (size_t i = 0; i < end; ++i) {
    if (recording[i] != 0) {
      return ::testing::AssertionFailure()
             << "frame " << i / kChannels << " before the start (" << start
             << ") is not silent: " << frameText(recording, i / kChannels);
    }
  }
  return ::testing::AssertionSuccess();
}

uint32_t outputDeviceId(SoundSystem& system, const char* name) {
  if (name == nullptr) return kWaveMapper;
  for (uint32_t id = 0; id < system.outputDeviceCount(); ++id) {
    std::string found;
    // The name must match exactly. A device whose name cannot be read is passed over, and of
    // several with the same name the lowest id wins.
    if (system.outputDeviceName(id, &found) == DEVICE_OK && found == name) return id;
  }
  return kNoDevice;
}

uint32_t inputDeviceId(SoundSystem& system, const char* name) {
  if (name == nullptr) return kWaveMapper;
  for (uint32_t id = 0; id < system.inputDeviceCount(); ++id) {
    std::string found;
    if (system.inputDeviceName(id, &found) == DEVICE_OK && found == name) return id;
  }
  return kNoDevice;
}

void playThrough(OutputStream& stream, const std::vector<uint8_t>& bytes, size_t block) {
  for (size_t at = 0; at < bytes.size(); at += block) {
    // The last block may be shorter: 2500 bytes in blocks of 1024 go out as 1024, 1024 and 452.
    const auto count = static_cast<uint32_t>(std::min(block, bytes.size() - at));
    // A failed assertion returns from this function only, before the wait and the stop; the caller
    // goes on unless it checks for a fatal failure.
    ASSERT_EQ(stream.write(bytes.data() + at, count), DEVICE_OK) << "at byte " << at;
  }
  while (!stream.drained()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stream.stop();
}

std::string readText(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, with no error raised.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> readSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // char may be signed, so each byte is made unsigned before they are joined; otherwise a low
    // byte of 0xFF would become -1 and overwrite the high byte. Bytes 00 80 give 0x8000, which is
    // -32768.
    const auto lo = static_cast<uint8_t>(bytes[i * 2]);
    const auto hi = static_cast<uint8_t>(bytes[i * 2 + 1]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  return samples;
}

void writeSamples(const fs::path& path, const std::vector<int16_t>& samples) {
  std::vector<char> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<uint16_t>(samples[i]);
    bytes[i * 2] = static_cast<char>(value & 0xFF);
    bytes[i * 2 + 1] = static_cast<char>(value >> 8);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& input,
                           const fs::path& output, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string in = input.empty() ? "/dev/null" : input.string();
  const std::string out = output.empty() ? "/dev/null" : output.string();
  const std::string err = log.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Appending lets several programs, or repeated runs of one, share a log without wiping what is
  // there, while the output file above starts empty.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The pointers refer to the strings in `argv`, which outlive the spawn call. The list must end
  // in a null pointer, and `argv` must name a program.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // pid_ is set only on success, so a failed spawn leaves it at -1 and the other methods have no
  // process to act on. The child gets the current environment, including variables the test has
  // just set.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  // With WNOHANG this returns 0 while the child is alive. When it returns the pid, the child has
  // been reaped, so the status is kept here and waitpid is not called for it again. An end by
  // SIGTERM is stored as 128 + 15 = 143.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  if (status_ < 0) {
    int status = 0;
    // A signal handled by the test process can interrupt the wait without the child having ended,
    // so it is repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

void ChildProcess::terminate() {
  // running() is asked first so that no signal goes to a pid already reaped, which the system may
  // have given to another process. The wait then collects the child, so repeated calls do no harm.
  if (running()) kill(pid_, SIGTERM);
  wait();
}

MonitorRecording::MonitorRecording(const fs::path& file, const fs::path& log)
    : file_(file),
      parec_({"parec", "--device=quellix_out.monitor", "--raw", "--format=s16le", "--rate=44100",
              "--channels=2"},
             {}, file, log) {}

bool MonitorRecording::waitUntilRecording() {
  std::error_code error;
  while (parec_.running()) {
    // On failure file_size returns the largest value, which is above 0, so `error` must be checked
    // as well before the file counts as holding data.
    if (fs::file_size(file_, error) > 0 && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<int16_t> MonitorRecording::finish(const std::vector<int16_t>& signal, size_t tailFrames,
                                              size_t slackFrames) {
  const size_t frames = signal.size() / kChannels;
  std::error_code error;
  const size_t recordedAtCall = fs::file_size(file_, error) / (kChannels * 2);
  // Counted in recorded frames, not in time. Called at frame 4410 with a signal of 132300, a tail
  // of 4410 and a slack of 441000, it gives up at frame 582120.
  const size_t limit = recordedAtCall + frames + tailFrames + slackFrames;
  size_t start = SIZE_MAX;
  size_t searched = 0;
  while (parec_.running()) {
    const std::vector<int16_t> recording = readSamples(file_);
    const size_t recorded = recording.size() / kChannels;
    if (start == SIZE_MAX) {
      start = findSignal(recording, signal, searched);
      // The search has already tried starts up to recorded - 16, so it resumes there and still
      // finds a signal whose opening was only partly written. After 1000 frames the next round
      // begins at 984.
      if (start == SIZE_MAX && recorded > kStartFrames) searched = recorded - kStartFrames;
    }
    if (start != SIZE_MAX && recorded >= start + frames + tailFrames) break;
    if (recorded >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  parec_.terminate();
  // Read again after parec has ended, since it may have written more since the last look.
  return readSamples(file_);
}

StderrCapture::StderrCapture(const fs::path& file) : file_(file) {
  // Pushes out text buffered earlier, so that it goes to the old stderr and not into the capture.
  std::fflush(stderr);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The copy is closed on exec, so child processes do not inherit the original stderr. Descriptor
  // 2 is redirected only if this copy exists, because without it stderr could not be restored.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) dup2(fd, STDERR_FILENO);
  close(fd);
}

StderrCapture::~StderrCapture() { text(); }

std::string StderrCapture::text() {
  // saved_ doubles as the "still redirected" flag. The flush must come before dup2 so that
  // buffered text lands in the file; later calls just read the file again.
  if (saved_ >= 0) {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  return readText(file_);
}

void SoundServerTest::SetUp() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, and `pattern`
  // afterwards holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "quellix-sound-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp " << pattern;
  dir_ = pattern;
}

void SoundServerTest::TearDown() {
  // dir_ stays empty when SetUp could not make the folder, and then there is nothing to remove.
  if (dir_.empty()) return;
  if (HasFailure()) {
    std::printf("The test's recordings and logs are kept in %s\n", dir_.c_str());
  } else {
    // With an error code given, a failed removal neither throws nor fails the test.
    std::error_code error;
    fs::remove_all(dir_, error);
  }
}

}  // namespace quellix::test
