#include "engine/adaptive_noise.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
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

// The constants of one frame's bin pass.
struct FrameConstants {
  float powerWeight;   // of the old S
  float counted;       // FLT_MAX while the frame still holds zeros of the reset, else 0
  float noiseWeight;   // of the old noise power
  float presenceWeight;  // of the old presence probability
  float inverseScale;  // 1 / (decision level / noise floor)
  float floorGain;     // the smallest gain
  float smallestSnr;   // the lower bound on the a-priori SNR
};

FrameConstants frameConstants(const AdaptiveNoiseState& s) {
  FrameConstants c;
  c.powerWeight = s.anrFramesSeen <= kFramesBeforeFull ? 0.0f : s.anrPowerSmoothing;
  c.counted = s.anrFramesSeen < kFramesBeforeFull ? FLT_MAX : 0.0f;
  c.noiseWeight = s.anrNoiseSmoothing;
  c.presenceWeight = s.anrPresenceSmoothing;
  c.inverseScale = 1.0f / s.anrNoiseScale.load(std::memory_order_relaxed);
  c.floorGain = s.anrFloorGain.load(std::memory_order_relaxed);
  c.smallestSnr = std::max(kSmallestPriorSnr, c.floorGain * c.floorGain);
  return c;
}

// |Y|^2 spread over the bin and its two neighbours, the input of the minimum
// statistics.
void spreadPower(const float* __restrict p, float* __restrict spread) {
  spread[0] = 0.5f * p[0] + 0.5f * p[1];
  for (int k = 1; k < kAnrBins - 1; ++k) spread[k] = 0.25f * p[k - 1] + 0.5f * p[k] + 0.25f * p[k + 1];
  spread[kAnrBins - 1] = 0.5f * p[kAnrBins - 2] + 0.5f * p[kAnrBins - 1];
}

// Minimum statistics (Martin), one bin, every frame: smooth the spread |Y|^2
// into S and keep its minimum in the running sub-window. Digital silence
// tells nothing about the noise and is left out of the minima.
inline void trackMinimumBin(const FrameConstants& c, float spread, float& smoothed, float& least) {
  const float a = c.powerWeight;
  smoothed = a * smoothed + (1.0f - a) * spread;
  const float candidate = spread > kNoiseFloorPower ? smoothed : FLT_MAX;
  least = std::min(least, std::max(candidate, c.counted));
}

// The speech-presence MMSE noise tracker (Gerkmann and Hendriks), one bin,
// every frame: the probability that the bin holds sound, from its
// a-posteriori SNR against the noise so far and a fixed a-priori SNR of
// present sound; the noise moves towards the expected noise power given the
// periodogram. A probability that stays near one is capped so that the
// tracker cannot stall. A bin without a noise estimate yet, or digitally
// silent, keeps its noise.
inline void trackNoiseBin(const FrameConstants& c, float p, float ceiling, float& noise, float& presence) {
  constexpr float presentWeight = kPresentSnr / (1.0f + kPresentSnr);
  constexpr float presentOdds = 1.0f + kPresentSnr;
  const float an = c.noiseWeight, ap = c.presenceWeight;
  const float v = p * presentWeight / std::max(noise, kNoiseFloorPower);
  float present = 1.0f / (1.0f + presentOdds * negativeExp(v));
  present = presence > kStuckPresence ? std::min(present, kStuckPresence) : present;
  presence = ap * presence + (1.0f - ap) * present;
  const float expected = (1.0f - present) * p + present * noise;
  const bool keep = noise == 0.0f || p <= kNoiseFloorPower;
  const float tracked = std::min(an * noise + (1.0f - an) * expected, ceiling);
  noise = keep ? noise : tracked;
}

// The a-posteriori SNR of one bin against its noise (times the decision
// level), and the decision-directed a-priori SNR (Ephraim and Malah) from
// the last frame's clean power, bounded from below against musical noise.
inline void snrBin(const FrameConstants& c, float p, float noise, float clean, float& post, float& prior) {
  const float perNoise = c.inverseScale / std::max(noise, kNoiseFloorPower);
  post = p * perNoise;
  const float measured = std::max(post - 1.0f, 0.0f);
  prior = std::max(c.smallestSnr, kDecisionWeight * clean * perNoise + (1.0f - kDecisionWeight) * measured);
}

// Every frame, per bin, in one pass that vectorises: the minimum statistics,
// the noise tracker, then both SNRs on the noise it leaves.
void trackBins(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch, const FrameConstants& c) {
  const float* __restrict p = s.anrPower;
  const float* __restrict spread = s.anrScratch[2];
  float* __restrict smoothed = ch.smoothedPower;
  float* __restrict least = ch.subWindowMin;
  float* __restrict noise = ch.noise;
  float* __restrict presence = ch.presence;
  const float* __restrict ceiling = ch.noiseCeiling;
  const float* __restrict clean = ch.cleanPower;
  float* __restrict prior = s.anrScratch[0];
  float* __restrict post = s.anrScratch[1];
  for (int k = 0; k < kAnrBins; ++k) {
    trackMinimumBin(c, spread[k], smoothed[k], least[k]);
    trackNoiseBin(c, p[k], ceiling[k], noise[k], presence[k]);
    snrBin(c, p[k], noise[k], clean[k], post[k], prior[k]);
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
// A bin without a noise estimate passes. The gain goes onto the spectrum,
// and the clean power it leaves is kept for the next frame's a-priori SNR.
void applyGains(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch, const FrameConstants& c) {
  const float* __restrict prior = s.anrScratch[0];
  const float* __restrict post = s.anrScratch[1];
  float* __restrict supported = s.anrScratch[2];
  supported[0] = std::min(prior[0], prior[1]);
  for (int k = 1; k < kAnrBins - 1; ++k) supported[k] = std::min(prior[k], std::max(prior[k - 1], prior[k + 1]));
  supported[kAnrBins - 1] = std::min(prior[kAnrBins - 1], prior[kAnrBins - 2]);
  const float floorGain = c.floorGain;
  const float* __restrict p = s.anrPower;
  const float* __restrict noise = ch.noise;
  float* __restrict clean = ch.cleanPower;
  float* __restrict spectrum = s.anrSpectrum;
  for (int k = 0; k < kAnrBins; ++k) {
    const float v = post[k] * supported[k] / (1.0f + supported[k]);
    const float absenceOdds = kAbsenceOdds * (1.0f + supported[k]) * negativeExp(v);
    const float present = 1.0f / (1.0f + absenceOdds);
    const float wiener = prior[k] / (1.0f + prior[k]);
    const float mixed = present * wiener + (1.0f - present) * floorGain;
    const float gain = noise[k] == 0.0f ? 1.0f : std::min(std::max(mixed, floorGain), 1.0f);
    clean[k] = gain * gain * p[k];
    spectrum[2 * k] *= gain;
    spectrum[2 * k + 1] *= gain;
  }
}

// The bin and sample loops run sixteen lanes wide where the processor has
// AVX-512, eight where it has AVX2: the frame is compiled for each, and the
// one to run is chosen once per process when the first state is initialised
// (frameKernel), from glibc's record of the processor's features, which the
// loader made anyway. (GCC's target_clones would have the loader run
// libgcc's own detection, about twenty cpuid instructions, 0.1 ms in a
// virtual machine, at every start of every program that links the engine.)
// Every step is a separate rounding of one lane (no fused multiply-add:
// -ffp-contract=off), so every version gives the same bits.
// Each version has the steps inlined (flatten), so that they are compiled
// for its instruction set. The sanitized test builds take the plain loops.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLIX_ANR_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLIX_ANR_SANITIZED
#endif
#endif
#define QUELLIX_ANR_FLATTEN __attribute__((flatten))
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>) && !defined(QUELLIX_ANR_SANITIZED)
#if defined(__clang__)
#define _Bool bool  // glibc's header is C, and clang's C++ has no _Bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define QUELLIX_ANR_VARIANTS
#endif

// One frame of one channel: window, transform, the bin passes, the inverse,
// and the overlap-add, which also moves the sum on by the hop that was read
// (ch.output[0, hop) is read before this frame).
QUELLIX_ANR_FLATTEN void processFrame(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
  const FrameConstants c = frameConstants(s);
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
  spreadPower(s.anrPower, s.anrScratch[2]);
  trackBins(s, ch, c);
  applyGains(s, ch, c);
  inverseLongFft(s.anrSpectrum, s.anrFrame);
  // Square-root Hann twice at 75 % overlap sums to 2; the inverse adds 2048.
  constexpr float kScale = 1.0f / (2.0f * kAnrFrameSize);
  float* output = ch.output;
  constexpr int kKept = kAnrFrameSize - kAnrHop;
  for (int n = 0; n < kKept; ++n) output[n] = output[n + kAnrHop] + frame[n] * window[n] * kScale;
  // The new hop's sum starts at +0 (a sum, so that -0 comes out +0).
  for (int n = kKept; n < kAnrFrameSize; ++n) output[n] = 0.0f + frame[n] * window[n] * kScale;
}

using FrameKernel = void (*)(AdaptiveNoiseState&, AdaptiveNoiseChannel&);

#ifdef QUELLIX_ANR_VARIANTS
__attribute__((target("avx512f"))) QUELLIX_ANR_FLATTEN void processFrameAvx512(AdaptiveNoiseState& s,
                                                                             AdaptiveNoiseChannel& ch) {
  processFrame(s, ch);
}
__attribute__((target("avx2"))) QUELLIX_ANR_FLATTEN void processFrameAvx2(AdaptiveNoiseState& s,
                                                                         AdaptiveNoiseChannel& ch) {
  processFrame(s, ch);
}
#endif

FrameKernel chooseFrameKernel() {
#ifdef QUELLIX_ANR_VARIANTS
  if (CPU_FEATURE_ACTIVE(AVX512F)) return processFrameAvx512;
  if (CPU_FEATURE_ACTIVE(AVX2)) return processFrameAvx2;
#endif
  return processFrame;
}

// The version of processFrame this processor runs; first called by
// adaptiveNoiseInit, so Process only reads the choice.
FrameKernel frameKernel() {
  static const FrameKernel chosen = chooseFrameKernel();
  return chosen;
}

// The inputs move up by a hop to make room for the next.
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
  (void)frameKernel();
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
  for (int32_t f = 0; f < frames;) {
    // Up to the end of the running hop, one channel at a time (in may be out:
    // each sample is read before its place is written).
    const int32_t n = std::min(frames - f, static_cast<int32_t>(kAnrHop - s.anrFill));
    for (int c = 0; c < channels; ++c) {
      AdaptiveNoiseChannel& ch = s.anrChannel[c];
      float* __restrict input = ch.input + kAnrFrameSize - kAnrHop + s.anrFill;
      const float* __restrict output = ch.output + s.anrFill;
      const float* from = in + static_cast<ptrdiff_t>(f) * channels + c;
      float* to = out + static_cast<ptrdiff_t>(f) * channels + c;
      for (int32_t i = 0; i < n; ++i) {
        input[i] = from[i * channels];
        to[i * channels] = output[i];
      }
    }
    f += n;
    s.anrFill += n;
    if (s.anrFill < kAnrHop) continue;
    s.anrFill = 0;
    for (int c = 0; c < channels; ++c) {
      AdaptiveNoiseChannel& ch = s.anrChannel[c];
      frameKernel()(s, ch);
      shiftInput(ch);
    }
    advanceSubWindow(s, channels);
    if (s.anrFramesSeen < INT32_MAX) ++s.anrFramesSeen;
  }
}

}  // namespace quellix
