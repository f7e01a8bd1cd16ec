#include "engine/adaptive_noise.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kPowerSmoothingSeconds = 0.03;  // time constant of S
constexpr double kMinWindowSeconds = 0.8;        // span of the minimum search
constexpr int kNoiseSpreadBins = 4;              // minimum over +-4 bins
constexpr float kMinimumBias = 3.2f;             // mean noise power / its tracked minimum
constexpr float kDecisionWeight = 0.98f;         // weight of the last frame's clean power
constexpr float kSmallestPriorSnr = 0.0032f;     // -25 dB: bound against musical noise
constexpr float kNoiseFloorPower = 1e-20f;       // below this a bin counts as silent
constexpr int kTableLowestOctave = -20;          // the gain table starts at v = 2^-20

// The exponential integral E1(v), v > 0: its series below 1, its continued
// fraction above.
double exponentialIntegral(double v) {
  if (v < 1.0) {
    double sum = 0.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
      term *= -v / k;
      sum += term / k;
    }
    return -0.57721566490153286 - std::log(v) - sum;
  }
  double f = 0.0;  // Lentz-free evaluation from the tail
  for (int k = 60; k >= 1; --k) f = k / (1.0 + k / (v + f));
  return std::exp(-v) / (v + f);
}

// exp(E1(v)/2) from the table: index by the float's exponent and top four
// mantissa bits, linear within the step.
// Beyond the table's ends v is held at them (the factor is 1 within 1e-100
// at the top), so the lookup has no branch.
inline float lsaFactor(const float* table, float v) {
  constexpr float lowest = 0x1p-20f;
  constexpr float highest = 0x1.fffffep7f;  // just below 2^8
  v = std::min(std::max(v, lowest), highest);
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const uint32_t base = static_cast<uint32_t>(127 + kTableLowestOctave) << 4;
  const uint32_t index = (bits >> 19) - base;
  const float fraction = static_cast<float>(bits & 0x7ffff) * 0x1p-19f;
  return table[index] + fraction * (table[index + 1] - table[index]);
}

void configureForRate(AdaptiveNoiseState& s, int32_t rate) {
  const double frameSeconds = static_cast<double>(kAnrHop) / rate;
  s.anrPowerSmoothing = static_cast<float>(std::exp(-frameSeconds / kPowerSmoothingSeconds));
  const double frames = kMinWindowSeconds / frameSeconds / kAnrSubWindows;
  s.anrSubWindowFrames = std::max(1, static_cast<int32_t>(std::lround(frames)));
  s.anrRate = rate;
}

// Minimum statistics, every frame: smooth |Y|^2 into S and keep its minimum
// in the running sub-window. Digital silence tells nothing about the noise
// and is left out of the minima.
void trackMinimum(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float a = s.anrFramesSeen == 0 ? 0.0f : s.anrPowerSmoothing;
  const float* p = s.anrPower;
  for (int k = 0; k < kAnrBins; ++k) {
    const float left = p[k > 0 ? k - 1 : k + 1];
    const float right = p[k < kAnrBins - 1 ? k + 1 : k - 1];
    const float spread = 0.25f * left + 0.5f * p[k] + 0.25f * right;
    ch.smoothedPower[k] = a * ch.smoothedPower[k] + (1.0f - a) * spread;
    if (spread > kNoiseFloorPower) ch.subWindowMin[k] = std::min(ch.subWindowMin[k], ch.smoothedPower[k]);
  }
}

// The noise estimate, whenever a sub-window completes: the minimum over the
// completed sub-windows, then over neighbouring bins, times the bias. A bin
// whose minimum is not known yet (no completed sub-window since the reset)
// has no noise, so the first sound after a reset passes. Kept as its
// reciprocal, which is what the gains need.
void estimateNoise(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  float* least = s.anrFrame;  // scratch, free between frames
  for (int k = 0; k < kAnrBins; ++k) {
    float m = ch.windowMin[0][k];
    for (int w = 1; w < kAnrSubWindows; ++w) m = std::min(m, ch.windowMin[w][k]);
    least[k] = m;
  }
  for (int k = 0; k < kAnrBins; ++k) {
    const int lo = std::max(0, k - kNoiseSpreadBins);
    const int hi = std::min(kAnrBins - 1, k + kNoiseSpreadBins);
    float m = least[lo];
    for (int j = lo + 1; j <= hi; ++j) m = std::min(m, least[j]);
    const float noise = m == FLT_MAX ? kNoiseFloorPower : std::max(kMinimumBias * m, kNoiseFloorPower);
    ch.inverseNoise[k] = 1.0f / noise;
    if (&ch == &s.anrChannel[0]) s.anrNoiseShown[k].store(m == FLT_MAX ? 0.0f : noise, std::memory_order_relaxed);
  }
}

void advanceSubWindow(AdaptiveNoiseState& s, int channels) {
  if (++s.anrSubWindowCount < s.anrSubWindowFrames) return;
  for (int c = 0; c < channels; ++c) {
    AdaptiveNoiseChannel& ch = s.anrChannel[c];
    std::memcpy(ch.windowMin[s.anrSubWindowIndex], ch.subWindowMin, sizeof ch.subWindowMin);
    std::fill(std::begin(ch.subWindowMin), std::end(ch.subWindowMin), FLT_MAX);
    estimateNoise(s, ch);
  }
  s.anrSubWindowIndex = (s.anrSubWindowIndex + 1) % kAnrSubWindows;
  s.anrSubWindowCount = 0;
}

// Decision-directed a-priori SNR and the log-spectral amplitude gain, applied.
void applyGains(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float inverseScale = 1.0f / s.anrNoiseScale.load(std::memory_order_relaxed);
  const float floorGain = s.anrFloorGain.load(std::memory_order_relaxed);
  const float smallestSnr = std::max(kSmallestPriorSnr, floorGain * floorGain);
  // In three passes, so that the first and the last vectorise: the Wiener
  // factor and v, the table lookups, the gains.
  float* wiener = s.anrWiener;
  float* v = s.anrFrame;  // scratch, free until the inverse transform
  for (int k = 0; k < kAnrBins; ++k) {
    const float perNoise = inverseScale * ch.inverseNoise[k];
    // Below the noise floor the bin counts as at it: the amplitude
    // estimator's gain would rise again towards zero a-posteriori SNR.
    const float post = std::max(s.anrPower[k] * perNoise, 1.0f);
    const float prior = std::max(smallestSnr, kDecisionWeight * ch.cleanPower[k] * perNoise +
                                                  (1.0f - kDecisionWeight) * (post - 1.0f));
    wiener[k] = prior / (1.0f + prior);
    v[k] = wiener[k] * post;
  }
  for (int k = 0; k < kAnrBins; ++k) wiener[k] *= lsaFactor(s.anrGainTable, v[k]);
  for (int k = 0; k < kAnrBins; ++k) {
    const float gain = std::min(std::max(wiener[k], floorGain), 1.0f);
    ch.cleanPower[k] = gain * gain * s.anrPower[k];
    s.anrSpectrum[2 * k] *= gain;
    s.anrSpectrum[2 * k + 1] *= gain;
  }
}

void processFrame(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  for (int n = 0; n < kAnrFrameSize; ++n) s.anrFrame[n] = ch.input[n] * s.anrWindow[n];
  forwardLongFft(s.anrFrame, s.anrSpectrum);
  for (int k = 0; k < kAnrBins; ++k) {
    const float re = s.anrSpectrum[2 * k], im = s.anrSpectrum[2 * k + 1];
    s.anrPower[k] = re * re + im * im;
  }
  trackMinimum(s, ch);
  applyGains(s, ch);
  inverseLongFft(s.anrSpectrum, s.anrFrame);
  // Square-root Hann twice at 75 % overlap sums to 2; the inverse adds 2048.
  constexpr float kScale = 1.0f / (2.0f * kAnrFrameSize);
  for (int n = 0; n < kAnrFrameSize; ++n) ch.output[n] += s.anrFrame[n] * s.anrWindow[n] * kScale;
}

// The hop that was read leaves the sum; the inputs move up to make room for the next.
void shiftOutput(AdaptiveNoiseChannel& ch) {
  std::memmove(ch.output, ch.output + kAnrHop, (kAnrFrameSize - kAnrHop) * sizeof(float));
  std::memset(ch.output + kAnrFrameSize - kAnrHop, 0, kAnrHop * sizeof(float));
}

void shiftInput(AdaptiveNoiseChannel& ch) {
  std::memmove(ch.input, ch.input + kAnrHop, (kAnrFrameSize - kAnrHop) * sizeof(float));
}

}  // namespace

void adaptiveNoiseInit(AdaptiveNoiseState& s) {
  const double pi = std::acos(-1.0);
  double power = 0.0;
  for (int n = 0; n < kAnrFrameSize; ++n) {
    s.anrWindow[n] = static_cast<float>(std::sin(pi * n / kAnrFrameSize));
    power += static_cast<double>(s.anrWindow[n]) * s.anrWindow[n];
  }
  s.anrWindowPower = static_cast<float>(power);
  for (int i = 0; i < kAnrGainTableSize; ++i) {
    const double v = std::ldexp(1.0 + (i % 16) / 16.0, kTableLowestOctave + i / 16);
    s.anrGainTable[i] = static_cast<float>(std::exp(0.5 * exponentialIntegral(v)));
  }
  adaptiveNoiseReset(s);
}

float adaptiveNoiseVariance(const AdaptiveNoiseState& s, int bin) {
  return s.anrNoiseShown[bin].load(std::memory_order_relaxed) / s.anrWindowPower;
}

void adaptiveNoiseReset(AdaptiveNoiseState& s) {
  for (std::atomic<float>& v : s.anrNoiseShown) v.store(0.0f, std::memory_order_relaxed);
  s.anrFill = 0;
  s.anrSubWindowCount = 0;
  s.anrSubWindowIndex = 0;
  s.anrFramesSeen = 0;
  for (AdaptiveNoiseChannel& ch : s.anrChannel) {
    std::memset(ch.input, 0, sizeof ch.input);
    std::memset(ch.output, 0, sizeof ch.output);
    std::memset(ch.smoothedPower, 0, sizeof ch.smoothedPower);
    std::memset(ch.cleanPower, 0, sizeof ch.cleanPower);
    std::fill(std::begin(ch.subWindowMin), std::end(ch.subWindowMin), FLT_MAX);
    for (auto& row : ch.windowMin) std::fill(std::begin(row), std::end(row), FLT_MAX);
    std::fill(std::begin(ch.inverseNoise), std::end(ch.inverseNoise), 1.0f / kNoiseFloorPower);
  }
}

void adaptiveNoiseSetLevels(AdaptiveNoiseState& s, double thresholdDb, double reductionDb) {
  s.anrNoiseScale.store(static_cast<float>(std::pow(10.0, thresholdDb / 10.0)),
                        std::memory_order_relaxed);
  s.anrFloorGain.store(static_cast<float>(std::pow(10.0, -reductionDb / 20.0)),
                       std::memory_order_relaxed);
}

void adaptiveNoiseProcess(AdaptiveNoiseState& s, int32_t rate, const float* in, float* out,
                          int channels, int32_t frames) {
  if (rate != s.anrRate) configureForRate(s, rate);
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t slot = kAnrFrameSize - kAnrHop + s.anrFill;
    for (int c = 0; c < channels; ++c) {
      AdaptiveNoiseChannel& ch = s.anrChannel[c];
      ch.input[slot] = in[f * channels + c];
      out[f * channels + c] = ch.output[s.anrFill];
    }
    if (++s.anrFill < kAnrHop) continue;
    s.anrFill = 0;
    for (int c = 0; c < channels; ++c) {
      AdaptiveNoiseChannel& ch = s.anrChannel[c];
      shiftOutput(ch);
      processFrame(s, ch);
      shiftInput(ch);
    }
    advanceSubWindow(s, channels);
    if (s.anrFramesSeen < INT32_MAX) ++s.anrFramesSeen;
  }
}

}  // namespace quellix
