#pragma once
// The demo recording: eight bars of a little tune (chords, a melody, a soft
// bass and a tick on the beat) with the faults Quellix removes laid over it:
// hiss, clicks and pops, 50 Hz mains hum with its harmonics, and rumble.
//
// The same parameters give the same samples on every run: all randomness
// comes from one seeded generator, and every part (the tune and each fault)
// draws from a stream of its own, so switching one off leaves the others as
// they were. That is what lets a test take a fault out by difference.

#include <cstdint>
#include <string>
#include <vector>

namespace quellix::demo {

inline constexpr uint32_t kDemoRate = 44100;
inline constexpr uint16_t kDemoChannels = 2;
inline constexpr uint16_t kDemoBits = 16;

struct DemoParams {
  double seconds = 20.0;      // length; the tune lasts 20 s, the faults run to the end
  uint64_t seed = 0x51A7E5u;  // seeds every random part

  bool music = true;
  double musicPeakDb = -11.0;  // the tune alone peaks here (dBFS)

  bool hiss = true;
  double hissRmsDb = -45.0;  // white Gaussian noise, RMS of each channel (dBFS)

  bool clicks = true;
  double clicksPerSecond = 3.0;  // mean rate; times are random, at least 60 ms apart
  double clickMinPeak = 0.15;    // peak sizes are spread evenly in dB between these
  double clickMaxPeak = 0.5;     // (full scale 1.0)
  int clickMaxWidth = 6;         // samples; each click is 1 to this many long

  bool hum = true;
  double humFrequency = 50.0;
  double humRmsDb = -35.0;  // the fundamental and its harmonics together (dBFS)
  int humHarmonics = 6;     // 50, 100, ... 300 Hz, each weaker than the one before

  bool rumble = true;
  double rumbleRmsDb = -38.0;    // RMS of each channel (dBFS)
  double rumbleCutoffHz = 22.0;  // noise low-passed here (4th order), 4 Hz high-pass
};

// Frames in the recording: seconds at 44.1 kHz, rounded.
uint32_t demoFrames(const DemoParams& params);

// The recording as interleaved 16-bit stereo samples (left, right).
std::vector<int16_t> synthesiseDemo(const DemoParams& params);

// Writes the recording as a 44.1 kHz 16-bit stereo WAVE file, through a
// temporary file beside `path` that replaces it only when complete. Returns
// an empty string, or why the file could not be written.
std::string writeDemoWave(const std::string& path, const DemoParams& params = {});

}  // namespace quellix::demo
