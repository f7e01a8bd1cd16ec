// Noise reduction: windowed overlap of two frames per channel, a gain per bin
// computed from frame A every 1024 samples and reused for frame B (short-time
// spectral attenuation). Each frame is transformed in its own row, in FFTW's
// layout, and scaled back into it. The gain computation runs four bins at a
// time in SSE lanes, and the bin-to-bin carry of each block of four bins
// (a recurrence) in the same loop, so that the next block's lanes compute
// while the carry waits on its own result; stereo channels side by side.
// Every operation and its order are those of the bin-by-bin method, so the
// output is the same to the bit.

#include <cstring>
#include <type_traits>

#include "engine/fft.h"
#include "engine/processor.h"

namespace quellix {

static_assert(kNrFrameRow >= kFftScratchSize, "a row holds the spectrum in FFTW's layout");
static_assert(kNrFrameRow * sizeof(float) % kFftAlignment == 0, "every row keeps the plans' alignment");

namespace {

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

// The same for both channels of a stereo buffer in one pass: four frames at a
// time, the interleaved samples split into a left and a right register and
// joined again on the way out; the rest one frame at a time.
void stereoOverlapRun(const float* in, float* out, int32_t count, float* const frameA[2],
                      float* const frameB[2], int32_t a, int32_t b, const float* wa, const float* ws) {
  float* __restrict a0 = frameA[0] + a;
  float* __restrict a1 = frameA[1] + a;
  float* __restrict b0 = frameB[0] + b;
  float* __restrict b1 = frameB[1] + b;
  const float* waA = wa + a;
  const float* waB = wa + b;
  const float* wsA = ws + a;
  const float* wsB = ws + b;
  int32_t t = 0;
  for (; t + 4 <= count; t += 4) {
    const Floats4 first = load4(in + 2 * t);
    const Floats4 second = load4(in + 2 * t + 4);
    const Floats4 left = __builtin_shufflevector(first, second, 0, 2, 4, 6);
    const Floats4 right = __builtin_shufflevector(first, second, 1, 3, 5, 7);
    const Floats4 sa = load4(wsA + t);
    const Floats4 sb = load4(wsB + t);
    const Floats4 outLeft = sa * load4(a0 + t) + sb * load4(b0 + t);
    const Floats4 outRight = sa * load4(a1 + t) + sb * load4(b1 + t);
    store4(out + 2 * t, __builtin_shufflevector(outLeft, outRight, 0, 4, 1, 5));
    store4(out + 2 * t + 4, __builtin_shufflevector(outLeft, outRight, 2, 6, 3, 7));
    const Floats4 ha = load4(waA + t);
    const Floats4 hb = load4(waB + t);
    store4(a0 + t, left * ha);
    store4(a1 + t, right * ha);
    store4(b0 + t, left * hb);
    store4(b1 + t, right * hb);
  }
  for (int c = 0; c < 2; ++c) {
    overlapRun(in + 2 * t + c, out + 2 * t + c, 2, count - t, frameA[c], frameB[c], a + t, b + t, wa, ws);
  }
}

// Where bin k's real and imaginary parts lie in a spectrum (k = 1..511; the
// real part of bin 0 is element 0 in both layouts).
enum class Layout { Packed, Fftw };
template <Layout kLayout>
constexpr int re(int k) {
  return kLayout == Layout::Packed ? 2 * k - 1 : 2 * k;
}

// What every bin's gain is made of; a scalar for single bins, Floats4 for
// four at once.
struct GainTerms {
  float T;          // threshold power (never 0)
  float R;          // floor gain
  float oneMinusR;  // 1 - R
  float a, keepA;   // rise weight and its complement
  float b, keepB;   // weight of a bin's own gain in the carry, and of the carry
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

// The knees of bin i (`bin` is i as a float), the same for every channel:
// the threshold falls linearly from 4T at the bottom of the band to T at
// Nyquist; the lower knee lies a factor 4 in power below the upper one.
template <typename V>
struct Knees {
  V h, l, width;  // upper knee, lower knee, h - l
};
template <typename V>
Knees<V> kneesOf(const GainTerms& k, V bin) {
  const V h = (4.0f - bin * 3.0f / 512.0f) * k.T;
  const V l = h / 4.0f;
  return {h, l, h - l};
}

// A bin's target gain from its power P, risen from the stored gain `stored`
// (gains open slowly and close at once).
template <typename V>
V risenGain(const GainTerms& k, const Knees<V>& knee, V P, V stored) {
  const V ramp = 1.0f - (knee.h - P) * k.oneMinusR / knee.width;
  const V target = pick(P < knee.l, splat<V>(k.R), pick(P < knee.h, ramp, splat<V>(1.0f)));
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
  k.keepB = noise.nrBinComplement;
  return k;
}

// The risen gains of bins i..i+3 of a spectrum.
template <Layout kLayout>
Floats4 risenGains4(const GainTerms& k, const Knees<Floats4>& knee, const float* X, const float* G, int i) {
  const Floats4 low = load4(X + re<kLayout>(i));       // re, im of bins i, i+1
  const Floats4 high = load4(X + re<kLayout>(i + 2));  // re, im of bins i+2, i+3
  const Floats4 real = __builtin_shufflevector(low, high, 0, 2, 4, 6);
  const Floats4 imag = __builtin_shufflevector(low, high, 1, 3, 5, 7);
  return risenGain(k, knee, real * real + imag * imag, load4(G + i));
}

// Bin i takes its gain g: stored, and its spectrum scaled by it.
template <Layout kLayout>
inline void settle(float* X, float* G, int i, float g) {
  G[i] = g;
  X[re<kLayout>(i)] *= g;
  X[re<kLayout>(i) + 1] *= g;
}

// Bins i..i+3 of a spectrum scaled by their gains g: the real and
// imaginary parts of a bin lie side by side in both layouts.
template <Layout kLayout>
inline void scale4(float* X, Floats4 g, int i) {
  float* low = X + re<kLayout>(i);
  float* high = X + re<kLayout>(i + 2);
  store4(low, load4(low) * __builtin_shufflevector(g, g, 0, 0, 1, 1));
  store4(high, load4(high) * __builtin_shufflevector(g, g, 2, 2, 3, 3));
}

// The carry from bin to bin: the next bin's gain from its risen gain.
inline float carried(const GainTerms& k, float& carry, float risen) {
  carry = k.keepB * carry + k.b * risen;
  return carry;
}

// ComputeGains of kChannels spectra of the same frame time (their threshold
// and floor are one), bins 1..510: the risen gain of each bin, four bins at a
// time; the carry from bin to bin, gain = (1 - b) * carry + b * risen (bin 1
// carries nothing); the spectrum scaled by the new gains. Each block's risen
// gains are read from the stored gains before the block's carry replaces
// them; its four new gains are gathered in a register (not read back from
// memory, which would wait for the four stores).
template <Layout kLayout, int kChannels>
void computeGains(const GainTerms& k, float* const* X, float* const* G) {
  float carry[kChannels] = {};
  for (int i = 1; i <= kLastOfFours; i += 4) {
    const Floats4 bin = __builtin_convertvector(Ints4{i, i + 1, i + 2, i + 3}, Floats4);
    const Knees<Floats4> knee = kneesOf(k, bin);
    Floats4 risen[kChannels];
    for (int c = 0; c < kChannels; ++c) risen[c] = risenGains4<kLayout>(k, knee, X[c], G[c], i);
    for (int c = 0; c < kChannels; ++c) {
      const Floats4 r = risen[c];
      float& q = carry[c];
      const float g0 = i == 1 ? (q = r[0]) : carried(k, q, r[0]);
      const float g1 = carried(k, q, r[1]);
      const float g2 = carried(k, q, r[2]);
      const float g3 = carried(k, q, r[3]);
      const Floats4 g = {g0, g1, g2, g3};
      store4(G[c] + i, g);
      scale4<kLayout>(X[c], g, i);
    }
  }
  for (int i = kLastOfFours + 1; i <= kLastGainBin; ++i) {
    const Knees<float> knee = kneesOf(k, static_cast<float>(i));
    for (int c = 0; c < kChannels; ++c) {
      const float real = X[c][re<kLayout>(i)];
      const float imag = X[c][re<kLayout>(i) + 1];
      const float risen = risenGain(k, knee, real * real + imag * imag, G[c][i]);
      carry[c] = k.keepB * carry[c] + k.b * risen;
      settle<kLayout>(X[c], G[c], i, carry[c]);
    }
  }
  for (int c = 0; c < kChannels; ++c) {
    G[c][511] = G[c][kLastGainBin];
    G[c][0] = G[c][1];
    X[c][0] *= G[c][1];
    // Bins 511 and 512 pass unchanged in frame A.
  }
}

// The stored gains applied to a frame B spectrum: bin 0, bins 1..510, and
// the real part of bin 511; its imaginary part and bin 512 pass unchanged.
template <Layout kLayout>
void applyStoredGains(float* X, const float* G) {
  X[0] *= G[0];
  for (int k = 1; k <= kLastOfFours; k += 4) scale4<kLayout>(X, load4(G + k), k);
  for (int k = kLastOfFours + 1; k <= kLastGainBin; ++k) {
    X[re<kLayout>(k)] *= G[k];
    X[re<kLayout>(k) + 1] *= G[k];
  }
  X[re<kLayout>(511)] *= G[511];
}

}  // namespace

void Processor::ReduceNoise(const float* in, float* out, int16_t nch, int32_t frames) {
  if (nch != 1 && nch != 2) return;
  NoiseReductionState& s = noise;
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
      stereoOverlapRun(in + 2 * j, out + 2 * j, count, frameA, frameB, a, b, s.analysisWindow,
                       s.synthesisWindow);
    } else {
      overlapRun(in + j, out + j, 1, count, frameA[0], frameB[0], a, b, s.analysisWindow, s.synthesisWindow);
    }
    j += count;
    s.nrPosA = a + count;
    s.nrPosB = b + count;
    if (s.nrPosA == kNrFrameSize) {
      TransformFramesA(nch);
      s.nrPosA = 0;
    } else if (s.nrPosB == kNrFrameSize) {
      for (int c = 0; c < nch; ++c) TransformFrameB(c);
      s.nrPosB = 0;
    }
  }
}

// Frame A of every channel: transformed, its gains computed (the channels
// together), transformed back.
void Processor::TransformFramesA(int nch) {
  float* X[2] = {noise.nrFrameA[0], noise.nrFrameA[1]};
  float* G[2] = {noise.nrGains[0], noise.nrGains[1]};
  for (int c = 0; c < nch; ++c) forwardFft(X[c]);
  const GainTerms k = gainTerms(noise);
  if (nch == 2) {
    computeGains<Layout::Fftw, 2>(k, X, G);
  } else {
    computeGains<Layout::Fftw, 1>(k, X, G);
  }
  for (int c = 0; c < nch; ++c) inverseFft(X[c], X[c], noise.nrFftScratch);
}

void Processor::TransformFrameB(int c) {
  float* row = noise.nrFrameB[c];
  forwardFft(row);
  applyStoredGains<Layout::Fftw>(row, noise.nrGains[c]);
  inverseFft(row, row, noise.nrFftScratch);
}

void Processor::ComputeGains(float* X, float* G) {
  float* spectra[1] = {X};
  float* gains[1] = {G};
  computeGains<Layout::Packed, 1>(gainTerms(noise), spectra, gains);
}

void Processor::ApplyStoredGains(float* X, const float* G) { applyStoredGains<Layout::Packed>(X, G); }

}  // namespace quellix
