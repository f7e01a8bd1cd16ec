#pragma once
// Signals, PCM helpers and module drivers shared by the engine tests, and a
// small WAVE writer that keeps the audio of a failed defect test.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/processor.h"

namespace quellix::test {

inline constexpr int kRate = 44100;

// A PCM stream format as a test parameter, printed by its name.
struct StreamFormat {
  const char* name;
  int channels;
  int bits;
};
inline void PrintTo(const StreamFormat& f, std::ostream* os) { *os << f.name; }

// A Processor on the heap (it is about 100 KiB), told the given PCM format.
std::unique_ptr<Processor> makeProcessor(int channels, int bits, int rate = kRate);

// Deterministic uniform noise in [-1, 1): the same sequence on every run and host.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed ? seed : 0x9e3779b97f4a7c15ull) {}
  double next();

 private:
  uint64_t state_;
};

// amplitude * sin(2 pi freq n / rate + phase), n = 0 .. frames-1, stored as float.
std::vector<float> sine(double freq, double amplitude, int frames, int rate = kRate,
                        double phase = 0.0);
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right);
std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, int channels);

// Runs one module of `p` over an interleaved float stream in calls of
// `framesPerCall` frames (by default a full chain pass: 1024 samples).
using Module = void (Processor::*)(const float*, float*, int16_t, int32_t);
std::vector<float> runModule(Processor& p, Module module, const std::vector<float>& in,
                             int channels, int framesPerCall = 0);

// PCM bytes of float samples: nearest value, clipped to the format's range.
std::vector<uint8_t> toPcm16Bytes(const std::vector<float>& samples);
std::vector<uint8_t> toPcm8Bytes(const std::vector<float>& samples);
std::vector<float> fromPcm16Bytes(const std::vector<uint8_t>& bytes);
int16_t sampleAt(const std::vector<uint8_t>& bytes, size_t index);  // 16-bit little-endian

// Process(in, out) over `in` in calls of `bytesPerCall` bytes (0 = one call).
std::vector<uint8_t> processInCalls(Processor& p, const std::vector<uint8_t>& in,
                                    size_t bytesPerCall = 0);

// Root mean square of x[begin, end).
double rms(const std::vector<float>& x, size_t begin, size_t end);
double toDb(double ratio);

// Ends the test program with a message when the scope is not left within
// `seconds`: for calls that must return rather than loop.
class Watchdog {
 public:
  explicit Watchdog(int seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Failures recorded so far in the running test.
int failuresSoFar();

// When the running test has failed (after the first `failuresBefore`
// failures, for one row of a table), writes the samples as a 16-bit WAVE
// file in the test's temporary directory and prints its path.
void keepAudioIfFailed(const std::string& label, const std::vector<float>& interleaved,
                       int channels, int rate = kRate, int failuresBefore = 0);
void writeWave16(const std::string& path, const std::vector<float>& interleaved, int channels,
                 int rate);

}  // namespace quellix::test
