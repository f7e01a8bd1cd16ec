#include "engine/adaptive_noise.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/vector_variants.h"

namespace quellix {

namespace {

constexpr double kPowerSmoothingSeconds = 0.03;  // time constant of S
constexpr double kMinWindowSeconds = 8.0;       // span of the minimum search
constexpr double kNoiseSmoothingSeconds = 0.2;  // of the tracked noise (0.89 per 23 ms hop)
constexpr double kPresenceSmoothingSeconds = 0.15;  // of the presence probability (0.86 per 23 ms)
constexpr double kFirstSubWindowSeconds = 0.02;   // of full frames, after a reset
constexpr int kNoiseSpreadBins = 6;              // minimum over +-6 bins (+-130 Hz at 44.1 kHz)
constexpr int kFramesBeforeFull = kAnrFrameSize / kAnrHop - 1;  // frames after a reset that hold zeros
// Hops of sound in a row after which a frame holds no digital silence: one
// per hop of the frame and one more, since the sound may start anywhere in
// the first (a reset counts as that one: the stream starts on a hop).
constexpr int32_t kFullFrameHops = kAnrOverlap + 1;
// Mean noise power / its minimum over 8 s, as measured on white noise with
// these frames (at 2048 points and 50 % overlap it was 5.5): with it the
// tracked estimate settles about 1.2 dB below the noise's mean, under the
// upper bound below.
constexpr float kMinimumBias = 7.2f;
// The tracked noise stays within these multiples of the minimum-statistics
// one (the upper bound holds every frame): no higher, so that sound held
// for long is not learnt as noise. The minimum of a short stretch of noise
// (the first seconds) lies higher than that of 8 s, hence the upper bound
// below one.
constexpr float kTrackerLowest = 0.7f;
constexpr float kTrackerHighest = 0.85f;
constexpr float kPresentSnr = 100.0f;            // 20 dB: the a-priori SNR of a bin that holds sound
constexpr float kStuckPresence = 0.99f;          // presence above this for long is capped to it
constexpr float kDecisionWeight = 0.975f;        // weight of the last frame's clean power
constexpr float kSmallestPriorSnr = 0.0032f;     // -25 dB: bound against musical noise
constexpr float kAbsenceOdds = 0.5f;             // prior odds of a bin holding no sound
constexpr float kNoiseFloorPower = 1e-20f;       // below this a bin counts as silent
// In the first second, a sub-window's minimum more than 10 dB below the
// last one's is taken for the quiet before the sound rather than for its
// noise: the minima of steady noise seldom lie that far apart (at 5 dB the
// estimate on steady hiss rose by 1 dB in that second).
constexpr float kStartUpRise = 0.1f;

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
  c.powerWeight = s.anrSoundHops <= kFullFrameHops ? 0.0f : s.anrPowerSmoothing;
  c.counted = s.anrSoundHops < kFullFrameHops ? FLT_MAX : 0.0f;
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
// tells nothing about the noise and is left out of the minima, and so are
// frames that still hold some of it (their power is low): S starts again
// from the first frame that holds none.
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
  const float* __restrict spread = s.anrScratch[1];
  float* __restrict smoothed = ch.smoothedPower;
  float* __restrict least = ch.subWindowMin;
  float* __restrict noise = ch.noise;
  float* __restrict presence = ch.presence;
  const float* __restrict ceiling = ch.noiseCeiling;
  const float* __restrict clean = ch.cleanPower;
  float* __restrict prior = s.anrPrior + kAnrGuard;
  float* __restrict post = s.anrScratch[0];
  for (int k = 0; k < kAnrBins; ++k) {
    trackMinimumBin(c, spread[k], smoothed[k], least[k]);
    trackNoiseBin(c, p[k], ceiling[k], noise[k], presence[k]);
    snrBin(c, p[k], noise[k], clean[k], post[k], prior[k]);
  }
  prior[-1] = prior[1];
  prior[kAnrBins] = prior[kAnrBins - 2];
}

// How far the floor of bin j > k may lie below that of bin k and still be
// noise: a floor falling as 1 / f (pink noise, the steepest hiss there is)
// is not taken for a lower one, which at the lowest bins would be several
// times lower; partials and DC, which stand well above their neighbours,
// still give way to them.
inline float slopeAllowance(int j, int k) {
  return j > k ? static_cast<float>(j + 1) / static_cast<float>(k + 1) : 1.0f;
}

// Whenever a sub-window completes: the minimum-statistics estimate (the
// minimum over the one just completed and the ones before it, then over neighbouring bins,
// times the bias) starts the tracker in bins that have none and holds it
// within bounds of itself. A bin whose minimum is not known yet (digital
// silence since the reset) keeps no noise, so the first sound passes.
void boundNoise(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch, bool startingUp) {
  float* __restrict least = s.anrScratch[0];
  const float lowest = startingUp ? kStartUpRise : 0.0f;
  for (int k = 0; k < kAnrBins; ++k) {
    const float last = ch.subWindowMin[k];
    float m = last;
    for (int w = 0; w < kAnrSubWindows - 1; ++w) {
      const float earlier = ch.windowMin[w][k];
      m = earlier > lowest * last ? std::min(m, earlier) : m;
    }
    least[k] = m;
  }
  const bool shown = &ch == &s.anrChannel[0];
  for (int k = 0; k < kAnrBins; ++k) {
    // The DC and Nyquist bins are real: their periodogram has one degree of
    // freedom, not two, and dips much deeper, so they are no neighbours.
    const int lo = k == 0 ? 0 : std::max(1, k - kNoiseSpreadBins);
    const int hi = k == kAnrBins - 1 ? k : std::min(kAnrBins - 2, k + kNoiseSpreadBins);
    float m = least[lo];
    for (int j = lo + 1; j <= hi; ++j) m = std::min(m, std::min(least[j] * slopeAllowance(j, k), FLT_MAX));
    if (m == FLT_MAX) continue;
    const float floor = std::max(kMinimumBias * m, kNoiseFloorPower);
    ch.noiseCeiling[k] = kTrackerHighest * floor;
    ch.noise[k] = std::min(std::max(ch.noise[k], kTrackerLowest * floor), ch.noiseCeiling[k]);
    if (shown) s.anrNoiseShown[k].store(ch.noise[k], std::memory_order_relaxed);
  }
}

// The sub-windows of the first second after a reset are short, so the
// tracker starts soon; and until that second is over, minima far below the
// last one are passed over, so that a level that rises at the start (a
// filter's pre-ringing before the sound, a fade-in) is followed up at once.
void advanceSubWindow(AdaptiveNoiseState& s, int channels) {
  const bool first = s.anrFramesSeen < s.anrSubWindowFrames;
  if (++s.anrSubWindowCount < (first ? s.anrFirstSubWindowFrames : s.anrSubWindowFrames)) return;
  for (int c = 0; c < channels; ++c) {
    AdaptiveNoiseChannel& ch = s.anrChannel[c];
    boundNoise(s, ch, first);
    std::memcpy(ch.windowMin[s.anrSubWindowIndex], ch.subWindowMin, sizeof ch.windowMin[0]);
    std::fill(std::begin(ch.subWindowMin), std::end(ch.subWindowMin), FLT_MAX);
  }
  s.anrSubWindowIndex = (s.anrSubWindowIndex + 1) % (kAnrSubWindows - 1);
  s.anrSubWindowCount = 0;
}

// The gain, per bin: the Wiener gain on the decision-directed a-priori SNR
// (the minimum mean-square error estimate of the clean spectrum, which is
// what the waveform's error measures), refined by a second step (Plapous,
// Marro and Scalart's two-step noise reduction: the a-priori SNR taken again
// from this frame's spectrum under the first gain, which removes the
// decision-directed estimate's lag of one frame), weighted by the bin's speech presence
// probability against the gain floor, as the optimally modified
// log-spectral amplitude estimator (Cohen) weights its gain. The presence
// probability takes the a-priori SNR of the bin only as far as a neighbour
// supports it, so that a lone outlier of the noise does not pass as sound.
// A bin without a noise estimate passes. The gain goes onto the spectrum,
// and the clean power it leaves is kept for the next frame's a-priori SNR.
void applyGains(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch, const FrameConstants& c) {
  const float* __restrict prior = s.anrPrior + kAnrGuard;
  const float* __restrict post = s.anrScratch[0];
  const float floorGain = c.floorGain;
  const float* __restrict p = s.anrPower;
  const float* __restrict noise = ch.noise;
  float* __restrict clean = ch.cleanPower;
  float* __restrict spectrum = s.anrSpectrum;
  for (int k = 0; k < kAnrBins; ++k) {
    const float supported = std::min(prior[k], std::max(prior[k - 1], prior[k + 1]));
    const float v = post[k] * supported / (1.0f + supported);
    const float absenceOdds = kAbsenceOdds * (1.0f + supported) * negativeExp(v);
    const float present = 1.0f / (1.0f + absenceOdds);
    const float first = prior[k] / (1.0f + prior[k]);
    const float refined = std::max(c.smallestSnr, first * first * post[k]);
    const float wiener = refined / (1.0f + refined);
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
// (frameKernel) by widestVectors (engine/vector_variants.h).
// Every step is a separate rounding of one lane (no fused multiply-add:
// -ffp-contract=off), so every version gives the same bits.
// Each version has the steps inlined (flatten), so that they are compiled
// for its instruction set. The sanitized test builds take the plain loops.

// One frame of one channel: window, transform, the bin passes, the inverse,
// and the overlap-add, which also moves the sum on by the hop that was read
// (ch.output[0, hop) is read before this frame).
QUELLIX_FLATTEN void processFrame(AdaptiveNoiseState& s, AdaptiveNoiseChannel& ch) {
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
  spreadPower(s.anrPower, s.anrScratch[1]);
  trackBins(s, ch, c);
  applyGains(s, ch, c);
  inverseLongFft(s.anrSpectrum, s.anrFrame);
  // Square-root Hann twice (Hann) at a hop of a third of the frame sums to
  // 3 / 2; the inverse adds kAnrFrameSize.
  constexpr float kScale = 2.0f / (kAnrOverlap * kAnrFrameSize);
  float* output = ch.output;
  constexpr int kKept = kAnrFrameSize - kAnrHop;
  for (int n = 0; n < kKept; ++n) output[n] = output[n + kAnrHop] + frame[n] * window[n] * kScale;
  // The new hop's sum starts at +0 (a sum, so that -0 comes out +0).
  for (int n = kKept; n < kAnrFrameSize; ++n) output[n] = 0.0f + frame[n] * window[n] * kScale;
}

using FrameKernel = void (*)(AdaptiveNoiseState&, AdaptiveNoiseChannel&);

#ifdef QUELLIX_VECTOR_VARIANTS
__attribute__((target("avx512f"))) QUELLIX_FLATTEN void processFrameAvx512(AdaptiveNoiseState& s,
                                                                             AdaptiveNoiseChannel& ch) {
  processFrame(s, ch);
}
__attribute__((target("avx2"))) QUELLIX_FLATTEN void processFrameAvx2(AdaptiveNoiseState& s,
                                                                         AdaptiveNoiseChannel& ch) {
  processFrame(s, ch);
}
#endif

FrameKernel chooseFrameKernel() {
#ifdef QUELLIX_VECTOR_VARIANTS
  return widestVersion(&processFrame, &processFrameAvx2, &processFrameAvx512);
#else
  return processFrame;
#endif
}

// The version of processFrame this processor runs; first called by
// adaptiveNoiseInit, so Process only reads the choice.
FrameKernel frameKernel() {
  static const FrameKernel chosen = chooseFrameKernel();
  return chosen;
}

// Whether the hop just read is digital silence in every channel.
// The bits of the samples are or-ed without their signs (a loop that
// vectorises, where a floating-point maximum would not).
bool hopIsSilent(const AdaptiveNoiseState& s, int channels) {
  uint32_t bits = 0;
  for (int c = 0; c < channels; ++c) {
    const float* __restrict x = s.anrChannel[c].input + kAnrFrameSize - kAnrHop;
    for (int i = 0; i < kAnrHop; ++i) bits |= std::bit_cast<uint32_t>(x[i]);
  }
  return (bits & 0x7fffffffu) == 0;
}

// The inputs move up by a hop to make room for the next.
void shiftInput(AdaptiveNoiseChannel& ch) {
  std::memmove(ch.input, ch.input + kAnrHop, (kAnrFrameSize - kAnrHop) * sizeof(float));
}

// n frames of the running hop: the inputs into each channel's frame, then
// the delayed outputs out. `in` may be `out`: every input is read before any
// output is written. kChannels is the channel count where the compiler
// knows it (1, so that the loops vectorise), else 0 and `channels` is.
template <int kChannels>
void exchangeHop(AdaptiveNoiseState& s, const float* in, float* out, int channels, int32_t n) {
  const int count = kChannels ? kChannels : channels;
  for (int c = 0; c < count; ++c) {
    float* __restrict input = s.anrChannel[c].input + kAnrFrameSize - kAnrHop + s.anrFill;
    const float* __restrict from = in + c;
    for (int32_t i = 0; i < n; ++i) input[i] = from[i * count];
  }
  for (int c = 0; c < count; ++c) {
    const float* __restrict output = s.anrChannel[c].output + s.anrFill;
    float* __restrict to = out + c;
    for (int32_t i = 0; i < n; ++i) to[i * count] = output[i];
  }
}

typedef float Floats4 __attribute__((vector_size(16)));

Floats4 load4(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, Floats4 v) { std::memcpy(p, &v, sizeof v); }

// The same for stereo, four frames at a time: the interleaved samples split
// into a left and a right register, and joined again on the way out.
void exchangeStereoHop(AdaptiveNoiseState& s, const float* in, float* out, int32_t n) {
  float* __restrict left = s.anrChannel[0].input + kAnrFrameSize - kAnrHop + s.anrFill;
  float* __restrict right = s.anrChannel[1].input + kAnrFrameSize - kAnrHop + s.anrFill;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Floats4 first = load4(in + 2 * i);
    const Floats4 second = load4(in + 2 * i + 4);
    store4(left + i, __builtin_shufflevector(first, second, 0, 2, 4, 6));
    store4(right + i, __builtin_shufflevector(first, second, 1, 3, 5, 7));
  }
  for (; i < n; ++i) {
    left[i] = in[2 * i];
    right[i] = in[2 * i + 1];
  }
  const float* __restrict outLeft = s.anrChannel[0].output + s.anrFill;
  const float* __restrict outRight = s.anrChannel[1].output + s.anrFill;
  for (i = 0; i + 4 <= n; i += 4) {
    const Floats4 l = load4(outLeft + i);
    const Floats4 r = load4(outRight + i);
    store4(out + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
    store4(out + 2 * i + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
  }
  for (; i < n; ++i) {
    out[2 * i] = outLeft[i];
    out[2 * i + 1] = outRight[i];
  }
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
  s.anrSoundHops = 1;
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
    // Up to the end of the running hop.
    const int32_t n = std::min(frames - f, static_cast<int32_t>(kAnrHop - s.anrFill));
    const ptrdiff_t at = static_cast<ptrdiff_t>(f) * channels;
    if (channels == 2) {
      exchangeStereoHop(s, in + at, out + at, n);
    } else if (channels == 1) {
      exchangeHop<1>(s, in + at, out + at, 1, n);
    } else {
      exchangeHop<0>(s, in + at, out + at, channels, n);
    }
    f += n;
    s.anrFill += n;
    if (s.anrFill < kAnrHop) continue;
    s.anrFill = 0;
    const bool silent = hopIsSilent(s, channels);
    s.anrSoundHops = silent ? 0 : std::min(s.anrSoundHops + 1, kFullFrameHops + 1);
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
