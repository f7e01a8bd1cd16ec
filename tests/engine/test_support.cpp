/*
 * Makes the signals the engine tests feed in, drives a Processor or one of its modules in blocks,
 * and measures or stores the result. Signals are interleaved floats with full scale at 1.0, which
 * the PCM helpers turn into the bytes Process takes and back. The drivers use the caller's
 * Processor for all their calls, so its state runs on from block to block and also into a later
 * run on the same object. Audio of a failed test goes through the same 16-bit conversion into a
 * WAVE file. The watchdog works from a thread of its own, since the thread under test may be
 * stuck.
 */
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/wave_format.h"

namespace quellix::test {

std::unique_ptr<Processor> makeProcessor(int channels, int bits, int rate) {
  auto p = std::make_unique<Processor>();
  const WaveFormat format = makePcmFormat(static_cast<uint32_t>(rate),
                                          static_cast<uint16_t>(channels),
                                          static_cast<uint16_t>(bits));
  // A function that returns a value cannot use ASSERT, so a refused format is recorded as a
  // failure and the processor is returned all the same.
  EXPECT_EQ(p->SetFormat(&format), 0);
  return p;
}

// The state must never be zero, because shifts and xors would keep it there; the constructor
// replaces a zero seed for that reason.
double Noise::next() {
  // xorshift64*, top 53 bits as a fraction.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
  // The 53 bits times 2^-52 lie in [0, 2), so the result runs from -1 to just below 1, and each
  // value is exact in a double.
  return static_cast<double>(r >> 11) * 0x1p-52 - 1.0;
}

std::vector<float> sine(double freq, double amplitude, int frames, int rate, double phase) {
  std::vector<float> x(static_cast<size_t>(frames));
  const double w = 2.0 * M_PI * freq / rate;
  for (int n = 0; n < frames; ++n) x[n] = static_cast<float>(amplitude * std::sin(w * n + phase));
  return x;
}

// The left channel sets the length; right must have at least as many samples.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> x(2 * left.size());
  for (size_t n = 0; n < left.size(); ++n) {
    x[2 * n] = left[n];
    x[2 * n + 1] = right[n];
  }
  return x;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, int channels) {
  std::vector<float> x;
  x.reserve(interleaved.size() / channels);
  for (size_t n = channel; n < interleaved.size(); n += channels) x.push_back(interleaved[n]);
  return x;
}

std::vector<float> runModule(Processor& p, Module module, const std::vector<float>& in,
                             int channels, int framesPerCall) {
  // The work size counts samples over all channels, so stereo gets half as many frames per call as
  // mono.
  if (framesPerCall <= 0) framesPerCall = kWorkSize / channels;
  std::vector<float> out(in.size());
  const size_t frames = in.size() / channels;
  for (size_t f = 0; f < frames; f += framesPerCall) {
    // The last call may be shorter. The module is given a count of frames, while the pointers move
    // by frames times channels.
    const auto n = static_cast<int32_t>(std::min<size_t>(framesPerCall, frames - f));
    (p.*module)(in.data() + f * channels, out.data() + f * channels,
                static_cast<int16_t>(channels), n);
  }
  return out;
}

std::vector<uint8_t> toPcm16Bytes(const std::vector<float>& samples) {
  std::vector<uint8_t> b(2 * samples.size());
  for (size_t n = 0; n < samples.size(); ++n) {
    // 1.0 scales to 32768, one more than 16 bits hold, and is clipped to 32767; -1.0 fits exactly.
    // Clipping has to come before the cast, which is undefined for values out of range.
    const double v = std::clamp(std::nearbyint(samples[n] * 32768.0), -32768.0, 32767.0);
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    b[2 * n] = static_cast<uint8_t>(u & 0xff);
    b[2 * n + 1] = static_cast<uint8_t>(u >> 8);
  }
  return b;
}

std::vector<uint8_t> toPcm8Bytes(const std::vector<float>& samples) {
  std::vector<uint8_t> b(samples.size());
  for (size_t n = 0; n < samples.size(); ++n) {
    // 8-bit PCM is unsigned with silence at 128: 0.0 gives 128, -1.0 gives 0, and 1.0 gives 256,
    // clipped to 255.
    b[n] = static_cast<uint8_t>(std::clamp(std::nearbyint(samples[n] * 128.0) + 128.0, 0.0, 255.0));
  }
  return b;
}

int16_t sampleAt(const std::vector<uint8_t>& bytes, size_t index) {
  // The index counts samples, not bytes. Bytes 0xfe 0xff join to 0xfffe, which the signed cast
  // turns into -2.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8)));
}

std::vector<float> fromPcm16Bytes(const std::vector<uint8_t>& bytes) {
  std::vector<float> x(bytes.size() / 2);
  for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(sampleAt(bytes, n) / 32768.0);
  return x;
}

std::vector<uint8_t> processInCalls(Processor& p, const std::vector<uint8_t>& in,
                                    size_t bytesPerCall) {
  std::vector<uint8_t> out(in.size());
  // A step of zero would never advance the loop. Empty input leaves it at zero, but then the loop
  // does not run.
  if (bytesPerCall == 0) bytesPerCall = in.size();
  for (size_t at = 0; at < in.size(); at += bytesPerCall) {
    const size_t n = std::min(bytesPerCall, in.size() - at);
    EXPECT_EQ(p.Process(in.data() + at, static_cast<int32_t>(n), out.data() + at), 0);
  }
  return out;
}

// Needs begin < end <= x.size(); an empty range would divide zero by zero.
double rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0;
  for (size_t n = begin; n < end; ++n) sum += static_cast<double>(x[n]) * x[n];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// For amplitude ratios, not power: 0.5 gives about -6 dB, and 0 gives minus infinity.
double toDb(double ratio) { return 20.0 * std::log10(ratio); }

void writeWave16(const std::string& path, const std::vector<float>& interleaved, int channels,
                 int rate) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint16_t v) {
    f.put(static_cast<char>(v & 0xff));
    f.put(static_cast<char>(v >> 8));
  };
  const std::vector<uint8_t> data = toPcm16Bytes(interleaved);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36.
  u32(static_cast<uint32_t>(36 + data.size()));
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  f.write("data", 4);
  u32(static_cast<uint32_t>(data.size()));
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct Watchdog::State {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread thread;
};

Watchdog::Watchdog(int seconds) : state_(std::make_unique<State>()) {
  // The thread keeps this raw pointer, which stays valid because the destructor joins the thread
  // before the state is freed.
  State* s = state_.get();
  s->thread = std::thread([s, seconds] {
    std::unique_lock<std::mutex> lock(s->mutex);
    // The predicate is checked before waiting too, so a scope left before the thread gets here is
    // not missed. The result is false only when the time is up and finished is still unset.
    if (!s->done.wait_for(lock, std::chrono::seconds(seconds), [s] { return s->finished; })) {
      std::cerr << "The call under test did not return within " << seconds << " s\n";
      // A stuck call cannot be stopped from another thread, so the whole process ends, without
      // running destructors or exit handlers.
      std::_Exit(1);
    }
  });
}

Watchdog::~Watchdog() {
  {
    // The flag is set under the mutex so the change cannot fall between the thread's check and its
    // wait. The lock is released before the notify, so the woken thread can take it at once.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->finished = true;
  }
  state_->done.notify_one();
  state_->thread.join();
}

int failuresSoFar() {
  // This is null outside a running test, so the function may only be called from within one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  int failures = 0;
  for (int i = 0; i < info->result()->total_part_count(); ++i) {
    failures += info->result()->GetTestPartResult(i).failed();
  }
  return failures;
}

void keepAudioIfFailed(const std::string& label, const std::vector<float>& interleaved,
                       int channels, int rate, int failuresBefore) {
  // For a table, the caller takes failuresSoFar() before each row: with 2 before and 2 after
  // nothing is written, with 3 after the row's audio is kept.
  if (failuresSoFar() <= failuresBefore) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + label;
  // Names of parameterised tests contain slashes, which would otherwise be read as directories.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "quellix-engine-tests";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / (name + ".wav")).string();
  writeWave16(path, interleaved, channels, rate);
  std::cout << "Audio of the failed case kept in " << path << "\n";
}

}  // namespace quellix::test
