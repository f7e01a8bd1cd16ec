#pragma once
// The per-sample and per-bin work of the noise reduction (short-time
// spectral attenuation, noise_reduction.cpp) as kernels over plain arrays,
// built once per instruction set from one source (noise_reduction_lanes.inc)
// with 4, 8 or 16 floats to a vector. Every kernel does, for each sample or
// bin, the same IEEE operations in the same order as the others, so every
// set gives the same bits; the widest one the processor runs is chosen once
// per process. The carry from bin to bin, a recurrence, runs in four
// segments of each channel side by side, each segment after the first
// started from a guess and checked to the bit against the one below (again
// one bin after the other where it differs), the same way in every set.
// Real-time safe: no kernel allocates.

#include <cstdint>

// x86-64 with GCC or Clang: the AVX2 and AVX-512 sets are built (each
// function with its target attribute) and chosen where the processor runs them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELLIX_NOISE_KERNELS_X86 1
#endif

namespace quellix {

// What every bin's gain is made of, read once per frame A.
struct GainTerms {
  float T;          // threshold power (never 0)
  float R;          // floor gain
  float oneMinusR;  // 1 - R
  float a, keepA;   // rise weight and its complement
  float b, keepB;   // weight of a bin's own gain in the carry, and of the carry
};

// Bins of a spectrum the knee table covers: 0..512 and a vector's room.
inline constexpr int kKneeTableSize = 528;

// The knees of every bin for one threshold T, indexed by bin: the upper knee
// h = (4 - 3 bin / 512) T, the lower knee h / 4, and h minus the lower knee.
struct KneeTable {
  alignas(64) float upper[kKneeTableSize];
  alignas(64) float lower[kKneeTableSize];
  alignas(64) float width[kKneeTableSize];
};

// Spectra are in FFTW's layout (element 2k = Re, 2k+1 = Im of bin k, 1026
// floats in rows of at least 1040); gains are 1024 floats per channel, bins
// 0..511 used.
struct NoiseKernels {
  const char* name;  // the instruction set: "generic", "avx2", "avx512"
  int lanes;         // floats per vector

  // The knee table of threshold `T`.
  void (*kneeTable)(float T, KneeTable& knees);
  // Frame A of `channels` (1 or 2) spectra of the same time: the gain of
  // every bin from its power and its stored gain, carried from bin to bin,
  // stored, and the spectrum scaled by it (bins 511 and 512 unchanged).
  void (*frameAGains)(const GainTerms& k, const KneeTable& knees, float* const* spectra, float* const* gains,
                      int channels);
  // Frame B: the stored gains applied to bins 0..510 and the real part of 511.
  void (*frameBGains)(float* spectrum, const float* gains);
  // frame[n] = unscaled[n] / 1024 for the 1024 samples of an inverse transform.
  void (*scaleInverse)(const float* unscaled, float* frame);
  // Synthesis and analysis of `count` samples between two frame boundaries
  // (positions a and b of frames A and B; a + count and b + count <= 1024):
  // each output is read before the new input lands in its place. Stereo
  // samples are interleaved in `in` and `out`; frameA and frameB point to a
  // frame per channel.
  void (*overlapMono)(const float* in, float* out, int32_t count, float* frameA, float* frameB, int32_t a,
                      int32_t b, const float* wa, const float* ws);
  void (*overlapStereo)(const float* in, float* out, int32_t count, float* const* frameA, float* const* frameB,
                        int32_t a, int32_t b, const float* wa, const float* ws);
};

// The set the noise reduction uses: the widest this processor runs.
const NoiseKernels& noiseKernels();

// Every set this processor runs, narrowest first (for the tests); returns
// how many, at most kMaxNoiseKernelSets.
inline constexpr int kMaxNoiseKernelSets = 3;
int runnableNoiseKernels(const NoiseKernels* sets[kMaxNoiseKernelSets]);

}  // namespace quellix
