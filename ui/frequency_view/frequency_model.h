#pragma once
// What the spectrum window shows, computed from the spectrum tap and the
// Processor's settings and repair log: the spectra of the input and the
// output (Hann-windowed 4096-point transforms of the latest samples, powers
// smoothed exponentially over the frames), the hum harmonics the filters
// notch, and the repaired clicks of the last seconds heard. Plain data and
// functions: the painter draws a SpectrumPicture, the window only calls
// updateSpectrum on its timer.
//
// Thread safety: GUI thread; it only reads the tap and the Processor's
// atomics and repair log.

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/frequency_tap.h"
#include "engine/processor.h"

namespace quellix {

inline constexpr int kSpectrumFftSize = 4096;
inline constexpr int kSpectrumBinCount = kSpectrumFftSize / 2 + 1;
inline constexpr double kSpectrumLowest = 20.0;   // Hz, left end of the axis
inline constexpr double kStripSeconds = 4.0;      // the click strip's span, ending now
inline constexpr float kSpectrumSmoothing = 0.35f; // weight of a new frame's power

struct SpectrumPicture {
  int sampleRate = 0;                  // 0: nothing has played yet
  std::vector<float> inputDb;          // per bin, dB: a sine of full scale on a bin reads 0
  std::vector<float> outputDb;
  std::vector<double> humHarmonics;    // Hz: the notches of the hum filter that is on
  // The adaptive noise reduction's noise estimate, when it runs: points of
  // (Hz, dB on the same scale as the spectra); empty otherwise.
  std::vector<std::pair<double, float>> noiseDb;
  std::vector<double> clickAges;       // seconds since each repaired click was heard, 0..kStripSeconds
};

struct SpectrumModel {
  std::vector<float> window;           // Hann, kSpectrumFftSize
  double windowScale = 1.0;            // power of a full-scale sine's bin
  double windowPower = 1.0;            // the sum of the window's squares
  std::vector<float> inputPower;       // smoothed powers per bin
  std::vector<float> outputPower;
  uint64_t repairNext = 0;             // next event of the repair log to read
  std::vector<RepairEvent> recentRepairs;  // those not yet older than the strip
  SpectrumPicture picture;
};

void initSpectrumModel(SpectrumModel& model);
// One frame of the window: reads the latest samples of both sides (the
// input as far behind as the chain's delay, so both show the same moment)
// and the new repairs.
void updateSpectrum(SpectrumModel& model, const SpectrumTap& tap, const Processor& processor);

// The frames of delay of the chain with `processor`'s switches as they are.
int32_t chainDelayFrames(const Processor& processor);
// The harmonics the hum filter removes (F, 2F and 3F, or every one to 1 kHz
// with the adaptive method), or none when it is off.
std::vector<double> notchedHumHarmonics(const Processor& processor);

// The frequency of bin `k`.
inline double binFrequency(int k, int sampleRate) {
  return static_cast<double>(k) * sampleRate / kSpectrumFftSize;
}

}  // namespace quellix
