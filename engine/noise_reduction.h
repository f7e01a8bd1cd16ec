#pragma once
// State of the noise-reduction module: short-time spectral attenuation over
// two 1024-sample frames per channel that run 512 samples apart.

#include <atomic>
#include <cstdint>
#include <limits>

#include "engine/noise_reduction_kernels.h"

namespace quellix {

inline constexpr int kNrFrameSize = 1024;   // samples per frame, the FFT length
inline constexpr int kNrLatency = 1024;     // frames of delay while the module runs
// A frame's row: the 1024 samples, and room for the spectrum that the
// transform leaves in place (FFTW's layout, 1026 floats), rounded up so that
// every row keeps the rows' 64-byte alignment.
inline constexpr int kNrFrameRow = 1040;

// Written by: construction (everything), Reset (gains, frames, positions),
// the GUI thread's SetThreshold / SetAttenuation (threshold and floor, one
// store each while the stream runs), ReduceNoise on the processing thread
// (gains, frames, positions). All arrays are fixed parts of the Processor.
struct NoiseReductionState {
  std::atomic<float> nrThresholdPower{4.0f};  // T, a spectral power; read once per frame A
  std::atomic<float> nrFloorGain{1.0f};       // R, gain of bins well below the threshold
  float nrRiseWeight = 0;                     // a: weight of the new gain when a gain rises
  float nrRiseComplement = 0;                 // 1 - a: weight of the previous gain
  float nrBinWeight = 0;                      // b: weight of a bin's own gain across bins
  float nrBinComplement = 0;                  // 1 - b: weight of the gain of the bin below
  float nrGains[2][kNrFrameSize];             // stored gain per bin; row 0 left/mono, 1 right; 0..511 used
  alignas(64) float nrFrameB[2][kNrFrameRow];   // frame B per channel; its spectrum while transformed
  alignas(64) float nrFrameA[2][kNrFrameRow];   // frame A per channel; the same
  float analysisWindow[kNrFrameSize];         // w_a, raised cosine 0.05 .. 1.0
  float synthesisWindow[kNrFrameSize];        // w_s = Hann / w_a
  int32_t nrPosA = 0;                         // position in frame A, 0..1023, shared by channels
  int32_t nrPosB = 512;                       // position in frame B = nrPosA + 512 mod 1024
  // Where the inverse transform puts a frame before it is scaled back into
  // its row (FFTW's inverse real transform runs out of place).
  alignas(64) float nrFftScratch[kNrFrameSize];
  // The knees of every bin for the threshold power nrKneeThreshold, made
  // again by the processing thread when the threshold has moved (NaN: none
  // made yet). Reset keeps them: they follow from the threshold alone.
  float nrKneeThreshold = std::numeric_limits<float>::quiet_NaN();
  KneeTable nrKnees;
};

}  // namespace quellix
