// Noise reduction: windowed overlap of two frames per channel, a gain per bin
// computed from frame A every 1024 samples and reused for frame B (short-time
// spectral attenuation). Each frame is transformed in its own row, in FFTW's
// layout, and scaled back into it. The work per sample and per bin runs in
// the kernels of noise_reduction_kernels.h, as wide as the processor allows,
// with the operations and their order of the bin-by-bin method, so the
// output is the same to the bit on every processor.

#include <cstring>

#include "engine/fft.h"
#include "engine/noise_reduction_kernels.h"
#include "engine/processor.h"

namespace quellix {

static_assert(kNrFrameRow >= kFftScratchSize, "a row holds the spectrum in FFTW's layout");
static_assert(kNrFrameRow * sizeof(float) % kFftAlignment == 0, "every row keeps the plans' alignment");

namespace {

// The terms of this frame's gains; the knee table made again if the
// threshold has moved since it was made.
GainTerms gainTerms(NoiseReductionState& noise, const NoiseKernels& kernels) {
  GainTerms k{};
  k.T = noise.nrThresholdPower.load(std::memory_order_relaxed);
  k.R = noise.nrFloorGain.load(std::memory_order_relaxed);
  if (k.T == 0.0f) k.T = 1e-9f;  // keeps the knee division finite
  k.oneMinusR = 1.0f - k.R;
  k.a = noise.nrRiseWeight;
  k.keepA = noise.nrRiseComplement;
  k.b = noise.nrBinWeight;
  k.keepB = noise.nrBinComplement;
  if (!(k.T == noise.nrKneeThreshold)) {
    kernels.kneeTable(k.T, noise.nrKnees);
    noise.nrKneeThreshold = k.T;
  }
  return k;
}

// The packed layout (fft.h) into a row in FFTW's layout, and back.
void unpack(const float* packed, float* row) {
  row[0] = packed[0];
  row[1] = 0.0f;
  std::memcpy(row + 2, packed + 1, (kNrFrameSize - 2) * sizeof(float));
  row[kNrFrameSize] = packed[kNrFrameSize - 1];
  row[kNrFrameSize + 1] = 0.0f;
}
void pack(const float* row, float* packed) {
  packed[0] = row[0];
  std::memcpy(packed + 1, row + 2, (kNrFrameSize - 2) * sizeof(float));
  packed[kNrFrameSize - 1] = row[kNrFrameSize];
}

}  // namespace

void Processor::ReduceNoise(const float* in, float* out, int16_t nch, int32_t frames) {
  if (nch != 1 && nch != 2) return;
  NoiseReductionState& s = noise;
  const NoiseKernels& kernels = noiseKernels();
  float* const frameA[2] = {s.nrFrameA[0], s.nrFrameA[1]};
  float* const frameB[2] = {s.nrFrameB[0], s.nrFrameB[1]};
  int32_t j = 0;
  while (j < frames) {
    // Run up to the next frame boundary of A or B; one of them is reached
    // every 512 samples, alternately.
    const int32_t a = s.nrPosA;
    const int32_t b = s.nrPosB;
    int32_t count = frames - j;
    if (kNrFrameSize - a < count) count = kNrFrameSize - a;
    if (kNrFrameSize - b < count) count = kNrFrameSize - b;
    if (nch == 2) {
      kernels.overlapStereo(in + 2 * j, out + 2 * j, count, frameA, frameB, a, b, s.analysisWindow,
                            s.synthesisWindow);
    } else {
      kernels.overlapMono(in + j, out + j, count, frameA[0], frameB[0], a, b, s.analysisWindow,
                          s.synthesisWindow);
    }
    j += count;
    s.nrPosA = a + count;
    s.nrPosB = b + count;
    if (s.nrPosA == kNrFrameSize) {
      TransformFramesA(nch);
      s.nrPosA = 0;
    } else if (s.nrPosB == kNrFrameSize) {
      TransformFramesB(nch);
      s.nrPosB = 0;
    }
  }
}

// Frame A of every channel: transformed, its gains computed (the channels
// together), transformed back.
void Processor::TransformFramesA(int nch) {
  const NoiseKernels& kernels = noiseKernels();
  float* X[2] = {noise.nrFrameA[0], noise.nrFrameA[1]};
  float* G[2] = {noise.nrGains[0], noise.nrGains[1]};
  for (int c = 0; c < nch; ++c) forwardFft(X[c]);
  kernels.frameAGains(gainTerms(noise, kernels), noise.nrKnees, X, G, nch);
  for (int c = 0; c < nch; ++c) {
    inverseFftUnscaled(X[c], noise.nrFftScratch);
    kernels.scaleInverse(noise.nrFftScratch, X[c]);
  }
}

// Frame B of every channel: transformed, the stored gains applied,
// transformed back. The channels' forward transforms run one after the
// other, then their inverses, as for frame A: each plan's code is still warm
// for its second channel (about 4 % less time than each channel's pair in turn).
void Processor::TransformFramesB(int nch) {
  const NoiseKernels& kernels = noiseKernels();
  for (int c = 0; c < nch; ++c) forwardFft(noise.nrFrameB[c]);
  for (int c = 0; c < nch; ++c) kernels.frameBGains(noise.nrFrameB[c], noise.nrGains[c]);
  for (int c = 0; c < nch; ++c) {
    inverseFftUnscaled(noise.nrFrameB[c], noise.nrFftScratch);
    kernels.scaleInverse(noise.nrFftScratch, noise.nrFrameB[c]);
  }
}

void Processor::ComputeGains(float* X, float* G) {
  const NoiseKernels& kernels = noiseKernels();
  alignas(64) float row[kNrFrameRow] = {};
  unpack(X, row);
  float* spectra[1] = {row};
  float* gains[1] = {G};
  kernels.frameAGains(gainTerms(noise, kernels), noise.nrKnees, spectra, gains, 1);
  pack(row, X);
}

void Processor::ApplyStoredGains(float* X, const float* G) {
  alignas(64) float row[kNrFrameRow] = {};
  unpack(X, row);
  noiseKernels().frameBGains(row, G);
  pack(row, X);
}

}  // namespace quellix
