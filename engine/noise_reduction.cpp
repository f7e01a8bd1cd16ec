// Noise reduction: windowed overlap of two frames per channel, a gain per bin
// computed from frame A every 1024 samples and reused for frame B (short-time
// spectral attenuation). The gain computation runs four bins at a time in SSE
// lanes and the two channels' bin-to-bin carries side by side; every
// operation and its order are those of the bin-by-bin method, so the output
// is the same to the bit.

#include <cstring>
#include <type_traits>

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

// Four floats in one SSE register, with the vector extensions of GCC and
// Clang: each operation is the IEEE operation of every lane, rounded as the
// scalar one.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

Floats4 load4(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store4(float* p, Floats4 v) { std::memcpy(p, &v, sizeof v); }

// What every bin's gain is made of; a scalar for single bins, Floats4 for
// four at once.
struct GainTerms {
  float T;          // threshold power (never 0)
  float R;          // floor gain
  float oneMinusR;  // 1 - R
  float a, keepA;   // rise weight and its complement
  float b;          // weight of a bin's own gain in the carry
};

// Selects `yes` where `mask` holds, else `no`: a branch for a scalar, a
// blend for vectors. Both values are computed either way.
inline float pick(bool mask, float yes, float no) { return mask ? yes : no; }
inline Floats4 pick(Ints4 mask, Floats4 yes, Floats4 no) { return mask ? yes : no; }
// `x` in every lane.
template <typename V>
V splat(float x) {
  if constexpr (std::is_same_v<V, float>) {
    return x;
  } else {
    return V{x, x, x, x};
  }
}

// Bin `i`'s target gain from its power P, risen from the stored gain
// `stored` (gains open slowly and close at once). `bin` is i as a float.
template <typename V>
V risenGain(const GainTerms& k, V P, V bin, V stored) {
  // The threshold falls linearly from 4T at the bottom of the band to T at
  // Nyquist; the lower knee lies a factor 4 in power below the upper one.
  const V h = (4.0f - bin * 3.0f / 512.0f) * k.T;
  const V l = h / 4.0f;
  const V ramp = 1.0f - (h - P) * k.oneMinusR / (h - l);
  const V target = pick(P < l, splat<V>(k.R), pick(P < h, ramp, splat<V>(1.0f)));
  const V rise = k.keepA * stored + k.a * target;
  return pick(target >= stored, rise, target);
}

constexpr int kLastGainBin = 510;
constexpr int kLastOfFours = 508;  // bins 1..508 in fours, 509 and 510 alone

GainTerms gainTerms(const NoiseReductionState& noise) {
  GainTerms k{};
  k.T = noise.nrThresholdPower.load(std::memory_order_relaxed);
  k.R = noise.nrFloorGain.load(std::memory_order_relaxed);
  if (k.T == 0.0f) k.T = 1e-9f;  // keeps the knee division finite
  k.oneMinusR = 1.0f - k.R;
  k.a = noise.nrRiseWeight;
  k.keepA = noise.nrRiseComplement;
  k.b = noise.nrBinWeight;
  return k;
}

// The first pass over bins 1..510: each bin's risen gain, four bins at a
// time, kept as its share b * g of the carry in `share`. Returns the risen
// gain of bin 1, which carries nothing.
float riseShares(const GainTerms& k, const float* X, const float* G, float* share) {
  float first = 0;
  for (int i = 1; i <= kLastOfFours; i += 4) {
    const Floats4 low = load4(X + 2 * i - 1);   // re, im of bins i, i+1
    const Floats4 high = load4(X + 2 * i + 3);  // re, im of bins i+2, i+3
    const Floats4 re = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    const Floats4 im = __builtin_shufflevector(low, high, 1, 3, 5, 7);
    const Floats4 P = re * re + im * im;
    const Floats4 bin = __builtin_convertvector(Ints4{i, i + 1, i + 2, i + 3}, Floats4);
    const Floats4 g = risenGain(k, P, bin, load4(G + i));
    if (i == 1) first = g[0];
    store4(share + i, k.b * g);
  }
  for (int i = kLastOfFours + 1; i <= kLastGainBin; ++i) {
    const float re = X[2 * i - 1];
    const float im = X[2 * i];
    share[i] = k.b * risenGain(k, re * re + im * im, static_cast<float>(i), G[i]);
  }
  return first;
}

// The last pass: the spectrum scaled by the new gains, and the gains of the
// bins the carry does not reach.
void applyNewGains(float* X, float* G) {
  for (int i = 1; i <= kLastGainBin; ++i) {
    X[2 * i - 1] *= G[i];
    X[2 * i] *= G[i];
  }
  G[511] = G[kLastGainBin];
  G[0] = G[1];
  X[0] *= G[1];
  // Bins 511 and 512 pass unchanged in frame A.
}

// ComputeGains of both channels of a stereo frame A, their carries side by
// side, so that one waits on its recurrence while the other computes.
void computeStereoGains(NoiseReductionState& noise) {
  const GainTerms k = gainTerms(noise);
  const float keepB = noise.nrBinComplement;
  float* X0 = noise.nrFrameA[0];
  float* X1 = noise.nrFrameA[1];
  float* G0 = noise.nrGains[0];
  float* G1 = noise.nrGains[1];
  float share0[kLastGainBin + 1];
  float share1[kLastGainBin + 1];
  float previous0 = riseShares(k, X0, G0, share0);
  float previous1 = riseShares(k, X1, G1, share1);
  G0[1] = previous0;
  G1[1] = previous1;
  for (int i = 2; i <= kLastGainBin; ++i) {
    previous0 = keepB * previous0 + share0[i];
    previous1 = keepB * previous1 + share1[i];
    G0[i] = previous0;
    G1[i] = previous1;
  }
  applyNewGains(X0, G0);
  applyNewGains(X1, G1);
}

// Frame A of both channels: transformed, its gains computed, transformed back.
void transformStereoFramesA(NoiseReductionState& s) {
  forwardFftPacked(s.nrFrameA[0], s.nrFftScratch);
  forwardFftPacked(s.nrFrameA[1], s.nrFftScratch);
  computeStereoGains(s);
  inverseFftPacked(s.nrFrameA[0], s.nrFftScratch);
  inverseFftPacked(s.nrFrameA[1], s.nrFftScratch);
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
      if (nch == 2) {
        transformStereoFramesA(s);
      } else {
        TransformFrameA(0);
      }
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

// The gain of bins 1..510 in three passes that keep every operation and its
// order: the knees and the rise for all bins, four at a time (each bin's own
// inputs only), then the carry from bin to bin (a recurrence, one bin after
// the other: each bin's gain carries into the bins above it), then the
// spectrum scaled. The knee and the rise are computed for every bin and
// chosen by comparisons, so the choice costs no branch.
void Processor::ComputeGains(float* X, float* G) {
  const GainTerms k = gainTerms(noise);
  const float keepB = noise.nrBinComplement;
  float share[kLastGainBin + 1];
  float previous = riseShares(k, X, G, share);
  G[1] = previous;
  for (int i = 2; i <= kLastGainBin; ++i) {
    previous = keepB * previous + share[i];
    G[i] = previous;
  }
  applyNewGains(X, G);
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
