// Noise reduction: windowed overlap of two frames per channel, a gain per bin
// computed from frame A every 1024 samples and reused for frame B.

#include "engine/fft.h"
#include "engine/processor.h"

namespace quellix {

namespace {

// Synthesis and analysis of `count` samples of one channel between two frame
// boundaries: the output is read at each position before the new input lands
// there. Positions a..a+count-1 and b..b+count-1 stay inside their frames.
void overlapRun(const float* in, float* out, int stride, int32_t count, float* __restrict frameA,
                float* __restrict frameB, int32_t a, int32_t b, const float* wa, const float* ws) {
  for (int32_t t = 0; t < count; ++t) {
    const float x = in[t * stride];
    out[t * stride] = ws[a + t] * frameA[a + t] + ws[b + t] * frameB[b + t];
    frameA[a + t] = x * wa[a + t];
    frameB[b + t] = x * wa[b + t];
  }
}

}  // namespace

void Processor::ReduceNoise(const float* in, float* out, int16_t nch, int32_t frames) {
  if (nch != 1 && nch != 2) return;
  NoiseReductionState& s = noise;
  int32_t j = 0;
  while (j < frames) {
    // Run up to the next frame boundary of A or B; one of them is reached
    // every 512 samples, alternately.
    const int32_t a = s.nrPosA;
    const int32_t b = s.nrPosB;
    int32_t count = frames - j;
    if (kNrFrameSize - a < count) count = kNrFrameSize - a;
    if (kNrFrameSize - b < count) count = kNrFrameSize - b;
    for (int c = 0; c < nch; ++c) {
      overlapRun(in + j * nch + c, out + j * nch + c, nch, count, s.nrFrameA[c], s.nrFrameB[c], a, b,
                 s.analysisWindow, s.synthesisWindow);
    }
    j += count;
    s.nrPosA = a + count;
    s.nrPosB = b + count;
    if (s.nrPosA == kNrFrameSize) {
      for (int c = 0; c < nch; ++c) TransformFrameA(c);
      s.nrPosA = 0;
    } else if (s.nrPosB == kNrFrameSize) {
      for (int c = 0; c < nch; ++c) TransformFrameB(c);
      s.nrPosB = 0;
    }
  }
}

void Processor::TransformFrameA(int c) {
  float* frame = noise.nrFrameA[c];
  forwardFftPacked(frame, noise.nrFftScratch);
  ComputeGains(frame, noise.nrGains[c]);
  inverseFftPacked(frame, noise.nrFftScratch);
}

void Processor::TransformFrameB(int c) {
  float* frame = noise.nrFrameB[c];
  forwardFftPacked(frame, noise.nrFftScratch);
  ApplyStoredGains(frame, noise.nrGains[c]);
  inverseFftPacked(frame, noise.nrFftScratch);
}

void Processor::ComputeGains(float* X, float* G) {
  float T = noise.nrThresholdPower.load(std::memory_order_relaxed);
  const float R = noise.nrFloorGain.load(std::memory_order_relaxed);
  if (T == 0.0f) T = 1e-9f;  // keeps the knee division finite
  const float a = noise.nrRiseWeight;
  const float keepA = noise.nrRiseComplement;
  const float b = noise.nrBinWeight;
  const float keepB = noise.nrBinComplement;

  float previous = 0.0f;
  for (int i = 1; i <= 510; ++i) {
    float& re = X[2 * i - 1];
    float& im = X[2 * i];
    const float P = re * re + im * im;
    // The threshold falls linearly from 4T at the bottom of the band to T at
    // Nyquist; the lower knee lies a factor 4 in power below the upper one.
    const float h = (4.0f - static_cast<float>(i * 3) / 512.0f) * T;
    const float l = h / 4.0f;
    float g;
    if (P < l) {
      g = R;
    } else if (P < h) {
      g = 1.0f - (h - P) * (1.0f - R) / (h - l);
    } else {
      g = 1.0f;
    }
    // Gains open slowly and close at once.
    if (g >= G[i]) g = keepA * G[i] + a * g;
    // Each bin's gain carries into the bins above it.
    if (i >= 2) g = keepB * previous + b * g;
    G[i] = g;
    re *= g;
    im *= g;
    previous = g;
  }
  G[511] = previous;
  G[0] = G[1];
  X[0] *= G[1];
  // Bins 511 and 512 pass unchanged in frame A.
}

void Processor::ApplyStoredGains(float* X, const float* G) {
  X[0] *= G[0];
  for (int k = 1; k <= 510; ++k) {
    X[2 * k - 1] *= G[k];
    X[2 * k] *= G[k];
  }
  X[1021] *= G[511];
  // The imaginary part of bin 511 and bin 512 pass unchanged.
}

}  // namespace quellix
