#include "engine/adaptive_noise.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kPowerSmoothingSeconds = 0.03;  // time constant of S
constexpr double kMinWindowSeconds = 4.0;       // span of the minimum search
constexpr double kNoiseSmoothingSeconds = 0.072;  // of the tracked noise (0.8 per 16 ms frame)
constexpr double kPresenceSmoothingSeconds = 0.15;  // of the presence probability (0.9 per 16 ms)
constexpr double kFirstSubWindowSeconds = 0.02;   // of full frames, after a reset
constexpr int kNoiseSpreadBins = 4;              // minimum over +-4 bins
constexpr int kFramesBeforeFull = kAnrFrameSize / kAnrHop - 1;  // frames after a reset that hold zeros
// Mean noise power / its tracked minimum is about 7 here; the bound is set
// about 1 dB lower, which on music costs less than the noise it leaves.
constexpr float kMinimumBias = 5.5f;
// The tracked noise stays within these multiples of the minimum-statistics
// one (the upper bound holds every frame): no higher, so that sound held
// for long is not learnt as noise.
constexpr float kTrackerLowest = 0.7f;
constexpr float kTrackerHighest = 1.0f;
constexpr float kPresentSnr = 100.0f;            // 20 dB: the a-priori SNR of a bin that holds sound
constexpr float kStuckPresence = 0.99f;          // presence above this for long is capped to it
constexpr float kDecisionWeight = 0.96f;         // weight of the last frame's clean power
constexpr float kSmallestPriorSnr = 0.0032f;     // -25 dB: bound against musical noise
constexpr float kAbsenceOdds = 1.0f;             // prior odds of a bin holding no sound
constexpr float kNoiseFloorPower = 1e-20f;       // below this a bin counts as silent

// exp(-v) for v >= 0, to about 3e-3 relative (what a probability needs), in
// operations that vectorise: v in base 2 split into its whole part, which
// goes to the exponent, and its fraction f in (-1, 0], where 2^f is its
// Taylor polynomial of degree four. Beyond v = 87 the result is held at
// exp(-87), 1.6e-38.
inline float negativeExp(float v) {
  const float x = -std::min(v, 87.0f) * 1.44269504f;  // log2(e)
  const int32_t whole = static_cast<int32_t>(x);       // towards zero: x - whole is in (-1, 0]
  const float f = x - static_cast<float>(whole);
  const float p = 1.0f + f * (0.693147181f + f * (0.240226507f + f * (0.0555041087f + f * 0.00961812911f)));
  return std::bit_cast<float>((whole + 127) << 23) * p;
}

float weightPerFrame(double frameSeconds, double timeConstantSeconds) {
  return static_cast<float>(std::exp(-frameSeconds / timeConstantSeconds));
}

void configureForRate(AdaptiveNoiseState& s, int32_t rate) {
  const double frameSeconds = static_cast<double>(kAnrHop) / rate;
  s.anrPowerSmoothing = weightPerFrame(frameSeconds, kPowerSmoothingSeconds);
  s.anrNoiseSmoothing = weightPerFrame(frameSeconds, kNoiseSmoothingSeconds);
  s.anrPresenceSmoothing = weightPerFrame(frameSeconds, kPresenceSmoothingSeconds);
  const double frames = kMinWindowSeconds / frameSeconds / kAnrSubWindows;
  s.anrSubWindowFrames = std::max(1, static_cast<int32_t>(std::lround(frames)));
  s.anrFirstSubWindowFrames = std::min(s.anrSubWindowFrames, kFramesBeforeFull +
      std::max(1, static_cast<int32_t>(std::lround(kFirstSubWindowSeconds / frameSeconds))));
  s.anrRate = rate;
}

// Minimum statistics, every frame: smooth |Y|^2 into S and keep its minimum
// in the running sub-window. Digital silence tells nothing about the noise
// and is left out of the minima.
void trackMinimum(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float a = s.anrFramesSeen <= kFramesBeforeFull ? 0.0f : s.anrPowerSmoothing;
  const float counted = s.anrFramesSeen < kFramesBeforeFull ? FLT_MAX : 0.0f;
  const float* __restrict p = s.anrPower;
  float* __restrict spread = s.anrScratch[0];
  spread[0] = 0.5f * p[0] + 0.5f * p[1];
  for (int k = 1; k < kAnrBins - 1; ++k) spread[k] = 0.25f * p[k - 1] + 0.5f * p[k] + 0.25f * p[k + 1];
  spread[kAnrBins - 1] = 0.5f * p[kAnrBins - 2] + 0.5f * p[kAnrBins - 1];
  float* __restrict smoothed = ch.smoothedPower;
  float* __restrict least = ch.subWindowMin;
  for (int k = 0; k < kAnrBins; ++k) {
    smoothed[k] = a * smoothed[k] + (1.0f - a) * spread[k];
    const float candidate = spread[k] > kNoiseFloorPower ? smoothed[k] : FLT_MAX;
    least[k] = std::min(least[k], std::max(candidate, counted));
  }
}

// The speech-presence MMSE noise tracker, every frame: the probability that
// a bin holds sound, from its a-posteriori SNR against the noise so far and
// a fixed a-priori SNR of present sound; the noise moves towards the
// expected noise power given the periodogram. A probability that stays near
// one is capped so that the tracker cannot stall. Bins without a noise
// estimate yet, and digitally silent ones, keep theirs.
void trackNoise(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  constexpr float presentWeight = kPresentSnr / (1.0f + kPresentSnr);
  constexpr float presentOdds = 1.0f + kPresentSnr;
  const float an = s.anrNoiseSmoothing, ap = s.anrPresenceSmoothing;
  const float* __restrict p = s.anrPower;
  float* __restrict noise = ch.noise;
  float* __restrict presence = ch.presence;
  const float* __restrict ceiling = ch.noiseCeiling;
  float* __restrict v = s.anrScratch[0];
  for (int k = 0; k < kAnrBins; ++k) v[k] = p[k] * presentWeight / std::max(noise[k], kNoiseFloorPower);
  float* __restrict decay = s.anrScratch[1];
  for (int k = 0; k < kAnrBins; ++k) decay[k] = negativeExp(v[k]);
  for (int k = 0; k < kAnrBins; ++k) {
    float present = 1.0f / (1.0f + presentOdds * decay[k]);
    present = presence[k] > kStuckPresence ? std::min(present, kStuckPresence) : present;
    presence[k] = ap * presence[k] + (1.0f - ap) * present;
    const float expected = (1.0f - present) * p[k] + present * noise[k];
    const bool keep = noise[k] == 0.0f || p[k] <= kNoiseFloorPower;
    const float tracked = std::min(an * noise[k] + (1.0f - an) * expected, ceiling[k]);
    noise[k] = keep ? noise[k] : tracked;
  }
}

// Whenever a sub-window completes: the minimum-statistics estimate (the
// minimum over the completed sub-windows, then over neighbouring bins,
// times the bias) starts the tracker in bins that have none and holds it
// within bounds of itself. A bin whose minimum is not known yet (digital
// silence since the reset) keeps no noise, so the first sound passes.
void boundNoise(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  float* __restrict least = s.anrScratch[0];
  for (int k = 0; k < kAnrBins; ++k) {
    float m = ch.windowMin[0][k];
    for (int w = 1; w < kAnrSubWindows; ++w) m = std::min(m, ch.windowMin[w][k]);
    least[k] = m;
  }
  const bool shown = &ch == &s.anrChannel[0];
  for (int k = 0; k < kAnrBins; ++k) {
    const int lo = std::max(0, k - kNoiseSpreadBins);
    const int hi = std::min(kAnrBins - 1, k + kNoiseSpreadBins);
    float m = least[lo];
    for (int j = lo + 1; j <= hi; ++j) m = std::min(m, least[j]);
    if (m == FLT_MAX) continue;
    const float floor = std::max(kMinimumBias * m, kNoiseFloorPower);
    ch.noiseCeiling[k] = kTrackerHighest * floor;
    ch.noise[k] = std::min(std::max(ch.noise[k], kTrackerLowest * floor), ch.noiseCeiling[k]);
    if (shown) s.anrNoiseShown[k].store(ch.noise[k], std::memory_order_relaxed);
  }
}

// The first sub-window after a reset is short, so the tracker starts soon.
void advanceSubWindow(AdaptiveNoiseState& s, int channels) {
  const bool first = s.anrFramesSeen < s.anrSubWindowFrames;
  if (++s.anrSubWindowCount < (first ? s.anrFirstSubWindowFrames : s.anrSubWindowFrames)) return;
  for (int c = 0; c < channels; ++c) {
    AdaptiveNoiseChannel& ch = s.anrChannel[c];
    std::memcpy(ch.windowMin[s.anrSubWindowIndex], ch.subWindowMin, sizeof ch.windowMin[0]);
    std::fill(std::begin(ch.subWindowMin), std::end(ch.subWindowMin), FLT_MAX);
    boundNoise(s, ch);
  }
  s.anrSubWindowIndex = (s.anrSubWindowIndex + 1) % kAnrSubWindows;
  s.anrSubWindowCount = 0;
}

// The gain, per bin: the Wiener gain on the decision-directed a-priori SNR
// (the minimum mean-square error estimate of the clean spectrum, which is
// what the waveform's error measures), weighted by the bin's speech presence
// probability against the gain floor, as the optimally modified
// log-spectral amplitude estimator (Cohen) weights its gain. The presence
// probability takes the a-priori SNR of the bin only as far as a neighbour
// supports it, so that a lone outlier of the noise does not pass as sound.
// In passes that vectorise. A bin without a noise estimate passes.
void computeGains(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float inverseScale = 1.0f / s.anrNoiseScale.load(std::memory_order_relaxed);
  const float floorGain = s.anrFloorGain.load(std::memory_order_relaxed);
  const float smallestSnr = std::max(kSmallestPriorSnr, floorGain * floorGain);
  const float* __restrict p = s.anrPower;
  const float* __restrict noise = ch.noise;
  const float* __restrict clean = ch.cleanPower;
  float* __restrict prior = s.anrScratch[0];
  float* __restrict post = s.anrScratch[1];
  for (int k = 0; k < kAnrBins; ++k) {
    const float perNoise = inverseScale / std::max(noise[k], kNoiseFloorPower);
    post[k] = p[k] * perNoise;
    const float measured = std::max(post[k] - 1.0f, 0.0f);
    prior[k] = std::max(smallestSnr, kDecisionWeight * clean[k] * perNoise + (1.0f - kDecisionWeight) * measured);
  }
  float* __restrict odds = s.anrScratch[2];
  odds[0] = std::min(prior[0], prior[1]);
  for (int k = 1; k < kAnrBins - 1; ++k) odds[k] = std::min(prior[k], std::max(prior[k - 1], prior[k + 1]));
  odds[kAnrBins - 1] = std::min(prior[kAnrBins - 1], prior[kAnrBins - 2]);
  // odds[k] holds the supported a-priori SNR; it becomes the odds of absence.
  for (int k = 0; k < kAnrBins; ++k) {
    const float supported = odds[k];
    const float v = post[k] * supported / (1.0f + supported);
    odds[k] = kAbsenceOdds * (1.0f + supported) * negativeExp(v);
  }
  float* __restrict gain = s.anrGain;
  for (int k = 0; k < kAnrBins; ++k) {
    const float present = 1.0f / (1.0f + odds[k]);
    const float wiener = prior[k] / (1.0f + prior[k]);
    const float mixed = present * wiener + (1.0f - present) * floorGain;
    gain[k] = noise[k] == 0.0f ? 1.0f : std::min(std::max(mixed, floorGain), 1.0f);
  }
}

void applyGains(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float* __restrict gain = s.anrGain;
  const float* __restrict p = s.anrPower;
  float* __restrict clean = ch.cleanPower;
  float* __restrict spectrum = s.anrSpectrum;
  for (int k = 0; k < kAnrBins; ++k) {
    clean[k] = gain[k] * gain[k] * p[k];
    spectrum[2 * k] *= gain[k];
    spectrum[2 * k + 1] *= gain[k];
  }
}

// The bin and sample loops run eight lanes wide where the processor has
// AVX2 (chosen once, by the loader). Every step is a separate rounding of
// one lane (no fused multiply-add: -ffp-contract=off), so both versions give
// the same bits.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define QUELLIX_ANR_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#endif
#endif
#ifndef QUELLIX_ANR_CLONES
#define QUELLIX_ANR_CLONES
#endif

QUELLIX_ANR_CLONES void processFrame(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const float* __restrict input = ch.input;
  const float* __restrict window = s.anrWindow;
  float* __restrict frame = s.anrFrame;
  for (int n = 0; n < kAnrFrameSize; ++n) frame[n] = input[n] * window[n];
  forwardLongFft(s.anrFrame, s.anrSpectrum);
  const float* __restrict spectrum = s.anrSpectrum;
  float* __restrict power = s.anrPower;
  for (int k = 0; k < kAnrBins; ++k) {
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    power[k] = re * re + im * im;
  }
  trackMinimum(s, ch);
  trackNoise(s, ch);
  computeGains(s, ch);
  applyGains(s, ch);
  inverseLongFft(s.anrSpectrum, s.anrFrame);
  // Square-root Hann twice at 75 % overlap sums to 2; the inverse adds 2048.
  constexpr float kScale = 1.0f / (2.0f * kAnrFrameSize);
  float* __restrict output = ch.output;
  for (int n = 0; n < kAnrFrameSize; ++n) output[n] += frame[n] * window[n] * kScale;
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
    std::memset(ch.noise, 0, sizeof ch.noise);
    std::memset(ch.presence, 0, sizeof ch.presence);
    std::fill(std::begin(ch.noiseCeiling), std::end(ch.noiseCeiling), FLT_MAX);
    std::fill(std::begin(ch.subWindowMin), std::end(ch.subWindowMin), FLT_MAX);
    for (auto& row : ch.windowMin) std::fill(std::begin(row), std::end(row), FLT_MAX);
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
