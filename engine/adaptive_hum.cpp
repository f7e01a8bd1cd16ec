#include "engine/adaptive_hum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace quellix {

namespace {

constexpr double kTrackRateHz = 5000.0;        // the tracker demodulates at this rate or above
constexpr double kFollowPhase = 0.7;           // the tracker's gains (alpha-beta filter)
constexpr double kFollowFrequency = 0.5;
constexpr double kLargestDrift = 0.6;          // Hz the tracked frequency may leave nominal by (the mains drifts by 0.5 at most)
constexpr double kReferenceSeconds = 3.0;      // the detector's reference averages this long
constexpr double kDisturbanceSeconds = 0.5;    // and its estimate of each harmonic's disturbance
constexpr double kUsualStep = 0.007;            // cycles a window's phase is usually off the tracker's, at most
constexpr double kSeedRatio = 10.0;            // a window this much surer than the ones before sets the phase
constexpr double kWeightSeconds = 1.0;         // the sum of the windows' weights decays in this time
constexpr double kFitHalfSeconds = 0.2;       // the phase fit reaches this far each side
constexpr double kFitWidestSeconds = 0.8;     // a widened fit reaches this far each side, at most
constexpr double kFitLeastWeight = 0.05;       // and further while its phase is less sure than this many usual windows'
constexpr double kAmplitudeSeconds = 3.0;      // the subtracted amplitudes average this long
constexpr int kBlockPeriods = 2;               // mains periods per tracking block, at least
constexpr int kPhaseGridPerHarmonic = 8;       // the detector's trial turns per harmonic over a cycle
constexpr int kPhaseRefinements = 3;           // and its Newton steps
constexpr double kSureAlignment = 0.9;         // a turn that aligns the harmonics this well needs no search
constexpr double kLeastResponse = 0.5;         // a window's amplitude is corrected for its frequency by 2 x at most
// The amplitudes' prior of zero weighs as much as a window whose harmonic
// stands 15 dB below its disturbance: windows sure of a harmonic outweigh it
// at once; music where there is no hum (windows far off their references,
// just after silence) does not.
constexpr double kAmplitudePrior = 0.03;
// The evidence that hum is there: a harmonic counts as hum once its mean
// stands kClearDb above its uncertainty, and not at all kClearSpanDb below
// that. The estimate's first windows leave even hum little above it, so the
// bar rises from kFirstClearDb to kClearDb over kWarmSeconds.
constexpr double kClearDb = 18.0;
constexpr double kFirstClearDb = 9.0;
constexpr double kClearSpanDb = 6.0;
constexpr double kWarmSeconds = 0.5;
constexpr double kLeastPresent = 0.25;         // the share of harmonics that count below which no hum is subtracted
constexpr double kFullyPresent = 0.5;          // and above which all of it is
// Hum of a few harmonics only (a fundamental alone, odd harmonics) stands
// far clearer of its uncertainty than a note the tracker follows does: one
// harmonic kStrongOverDb over the bar keeps the whole estimate by itself.
constexpr double kStrongOverDb = 9.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1e-30;

using Four = float __attribute__((vector_size(16)));
using Complex = std::complex<double>;

inline Four load(const float* p) {
  Four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, Four v) { std::memcpy(p, &v, sizeof v); }

double blockSeconds(const AdaptiveHumState& s) { return s.ahNominalFrames / s.ahRate; }

// Gain of a running mean that averages over `seconds` once `count` blocks are in.
double averagingGain(const AdaptiveHumState& s, int64_t count, double seconds) {
  return std::max(1.0 / static_cast<double>(count + 1), blockSeconds(s) / seconds);
}

// cos and sin of h * `cycles` and of h * `stepCycles` for every harmonic,
// from powers of the fundamental's phasors in double.
void setOscillators(int harmonics, double cycles, double stepCycles, float* cosOut, float* sinOut,
                    float* rotCos, float* rotSin) {
  const double c1 = std::cos(kTwoPi * cycles), s1 = std::sin(kTwoPi * cycles);
  const double r1 = std::cos(kTwoPi * stepCycles), q1 = std::sin(kTwoPi * stepCycles);
  double c = c1, sn = s1, rc = r1, rs = q1;
  for (int h = 0; h < kHumSlots; ++h) {
    const bool used = h < harmonics;
    cosOut[h] = used ? static_cast<float>(c) : 0.0f;
    sinOut[h] = used ? static_cast<float>(sn) : 0.0f;
    rotCos[h] = static_cast<float>(rc);
    rotSin[h] = static_cast<float>(rs);
    const double nc = c * c1 - sn * s1, ns = sn * c1 + c * s1;
    const double nrc = rc * r1 - rs * q1, nrs = rs * r1 + rc * q1;
    c = nc, sn = ns, rc = nrc, rs = nrs;
  }
}

void startTrackBlock(AdaptiveHumState& s) {
  // Whole periods of the tracked frequency, so the harmonics stay apart in the window.
  const double frames = s.ahNominalFrames * s.ahNominal / s.ahTrackHz;
  s.ahLastBlockFrames = s.ahBlockFrames;
  s.ahBlockFrames = s.ahSkip * std::max(1, static_cast<int32_t>(std::lround(frames / s.ahSkip)));
  // The oscillators run so as to meet the estimated phase at the block's end.
  const int64_t end = s.ahBlockStart + s.ahBlockFrames;
  const double target = s.ahEstimatePhase + s.ahTrackHz * static_cast<double>(end - s.ahEstimateFrame) / s.ahRate;
  s.ahLastSegmentHz = s.ahSegmentHz;
  s.ahSegmentHz = std::clamp((target - s.ahTrackPhase) * s.ahRate / s.ahBlockFrames,
                             s.ahNominal - 2 * kLargestDrift, s.ahNominal + 2 * kLargestDrift);
  setOscillators(s.ahHarmonics, s.ahTrackPhase - std::floor(s.ahTrackPhase),
                 s.ahSegmentHz * s.ahSkip / s.ahRate, s.ahTrackCos, s.ahTrackSin, s.ahTrackRotCos,
                 s.ahTrackRotSin);
  std::memcpy(s.ahLastRiseRe, s.ahRiseRe, sizeof s.ahLastRiseRe);
  std::memcpy(s.ahLastRiseIm, s.ahRiseIm, sizeof s.ahLastRiseIm);
  std::memset(s.ahSumRe, 0, sizeof s.ahSumRe);
  std::memset(s.ahSumIm, 0, sizeof s.ahSumIm);
  std::memset(s.ahRiseRe, 0, sizeof s.ahRiseRe);
  std::memset(s.ahRiseIm, 0, sizeof s.ahRiseIm);
}

// The estimate's stride: points at kHumSynthesisRateHz or above (1 kHz is
// then well inside the interpolator's flat band), few enough for kHumPoints.
void setStride(AdaptiveHumState& s) {
  const double longest = s.ahNominalFrames * 1.05;
  const int fewest = static_cast<int>(std::ceil(longest / (kHumPoints - 5)));
  s.ahStride = std::clamp(static_cast<int>(s.ahRate / kHumSynthesisRateHz), std::max(1, fewest), kHumMaxStride);
  for (int t = 0; t < s.ahStride; ++t) {
    const double x = static_cast<double>(t) / s.ahStride;  // between point 0 and 1 of -1, 0, 1, 2
    s.ahStrideTaps[0][t] = static_cast<float>(-x * (x - 1) * (x - 2) / 6);
    s.ahStrideTaps[1][t] = static_cast<float>((x + 1) * (x - 1) * (x - 2) / 2);
    s.ahStrideTaps[2][t] = static_cast<float>(-(x + 1) * x * (x - 2) / 2);
    s.ahStrideTaps[3][t] = static_cast<float>((x + 1) * x * (x - 1) / 6);
  }
}

void configure(AdaptiveHumState& s, int32_t rate, float mainsHz, int channels, bool rumble) {
  if (rate != s.ahRate || channels != s.ahChannels) {
    std::memset(s.ahDelay, 0, sizeof s.ahDelay);
    linearRumbleReset(s.ahRumbleFilter);
    s.ahDelayAt = 0;
  }
  s.ahRumble = rumble;
  s.ahDelayFrames = kAdaptiveHumLatency - (rumble ? linearRumbleDelay(rate) : 0);
  s.ahLead = rumble ? linearRumbleDelay(rate) : 0;
  s.ahRawFrames = s.ahLead;  // the filter rings for about its delay after the stream's start
  s.ahRate = rate;
  s.ahNominal = mainsHz;
  s.ahChannels = channels;
  s.ahSkip = std::max(1, static_cast<int32_t>(rate / kTrackRateHz));
  const double period = mainsHz > 0 ? rate / static_cast<double>(mainsHz) : rate / 50.0;
  // Whole periods, enough of them that the ring holds the look-ahead and half a fit.
  const double fewest = static_cast<double>(kAdaptiveHumLatency + kHumChunk) / (kHumRing - kHumMaxHalfBlocks - 3);
  const double periods = std::max<double>(kBlockPeriods, std::ceil(fewest / period));
  s.ahNominalFrames = s.ahSkip * std::max(1.0, std::round(periods * period / s.ahSkip));
  s.ahBlockFrames = static_cast<int32_t>(s.ahNominalFrames);
  s.ahBlockStart = 0;
  const double top = std::min(kHumHighestHz, 0.45 * rate);
  s.ahHarmonics = mainsHz > 0 ? std::clamp(static_cast<int>(top / mainsHz), 0, kHumMaxHarmonics) : 0;
  // The longest blocks (the mains kLargestDrift low) must still fit the look-ahead.
  const double longest = s.ahNominalFrames * mainsHz / (mainsHz - kLargestDrift) + s.ahSkip;
  const int fit = static_cast<int>(std::lround(kFitHalfSeconds * rate / s.ahNominalFrames));
  s.ahHalfBlocks = std::clamp(std::min(fit, static_cast<int>(s.ahDelayFrames / longest) - 2), 0,
                              kHumMaxHalfBlocks);
  s.ahWidestBlocks = std::clamp(static_cast<int>(std::lround(kFitWidestSeconds * rate / s.ahNominalFrames)),
                                s.ahHalfBlocks, kHumMaxFitBlocks);
  s.ahInput = 0;
  s.ahFill = 0;
  s.ahBlocks = 0;
  s.ahTrackBlocks = 0;
  s.ahTrackPhase = 0.0;
  s.ahTrackHz = mainsHz;
  s.ahEstimatePhase = 0.0;
  s.ahEstimateFrame = 0;
  s.ahWeightSum = 0.0;
  s.ahSegmentHz = mainsHz;
  s.ahLastSegmentHz = mainsHz;
  std::memset(s.ahRiseRe, 0, sizeof s.ahRiseRe);
  std::memset(s.ahRiseIm, 0, sizeof s.ahRiseIm);
  std::memset(s.ahRefRe, 0, sizeof s.ahRefRe);
  std::memset(s.ahRefIm, 0, sizeof s.ahRefIm);
  std::memset(s.ahDisturbance, 0, sizeof s.ahDisturbance);
  s.ahOutAt = 0;
  s.ahOutEnd = 0;
  s.ahOutBegin = 0;
  setStride(s);
  s.ahOutBlocks = 0;
  std::memset(s.ahAmpRe, 0, sizeof s.ahAmpRe);
  std::memset(s.ahAmpIm, 0, sizeof s.ahAmpIm);
  std::memset(s.ahAmpWeight, 0, sizeof s.ahAmpWeight);
  std::memset(s.ahAmpSquares, 0, sizeof s.ahAmpSquares);
  std::memset(s.ahAmpSpread, 0, sizeof s.ahAmpSpread);
  std::memset(s.ahAmpGain, 0, sizeof s.ahAmpGain);
  if (s.ahHarmonics > 0) startTrackBlock(s);
}

// Demodulation of the frames `first`, `first + ahSkip`, ... before `end` of
// the running block's `x` at every harmonic: four harmonics at a time, their
// oscillators and sums held over the frames.
template <int Channels>
void demodulate(AdaptiveHumState& s, const float* __restrict x, int32_t first, int32_t end) {
  const int32_t skip = s.ahSkip;
  const float skipFrames = static_cast<float>(skip), blockFrames = static_cast<float>(s.ahBlockFrames);
  for (int h = 0; h < s.ahHarmonics; h += kHumLanes) {
    Four co = load(s.ahTrackCos + h), si = load(s.ahTrackSin + h);
    const Four rc = load(s.ahTrackRotCos + h), rs = load(s.ahTrackRotSin + h);
    Four sumRe[Channels], sumIm[Channels], riseRe[Channels], riseIm[Channels];
    for (int c = 0; c < Channels; ++c) {
      sumRe[c] = load(s.ahSumRe[c] + h), sumIm[c] = load(s.ahSumIm[c] + h);
      riseRe[c] = load(s.ahRiseRe[c] + h), riseIm[c] = load(s.ahRiseIm[c] + h);
    }
    for (int32_t k = first; k < end; k += skip) {
      // The sample's time into the block (0..1), at the centre of its skip.
      const float into = (static_cast<float>((s.ahFill + k) / skip) + 0.5f) * skipFrames / blockFrames;
      for (int c = 0; c < Channels; ++c) {
        const float xc = x[k * Channels + c];
        const Four v = {xc, xc, xc, xc};
        const Four r = v * into;
        sumRe[c] += v * co;
        sumIm[c] += v * si;
        riseRe[c] += r * co;
        riseIm[c] += r * si;
      }
      const Four nextCo = co * rc - si * rs;
      si = si * rc + co * rs;
      co = nextCo;
    }
    store(s.ahTrackCos + h, co);
    store(s.ahTrackSin + h, si);
    for (int c = 0; c < Channels; ++c) {
      store(s.ahSumRe[c] + h, sumRe[c]), store(s.ahSumIm[c] + h, sumIm[c]);
      store(s.ahRiseRe[c] + h, riseRe[c]), store(s.ahRiseIm[c] + h, riseIm[c]);
    }
  }
}

// The turn x (radians of the fundamental) within half a cycle of `around`
// that maximises sum_h Re(aligned_h e^(-i (h + 1) x)). Newton steps on the
// sum's derivative from `around`; where they end short of kSureAlignment of
// the largest value the sum can take (some harmonics disagree: music on
// them), the best of kPhaseGridPerHarmonic trial turns per harmonic over the
// cycle is refined instead. Ties keep `around`.
double alignHarmonics(const Complex* aligned, int harmonics, double around) {
  const int trials = kPhaseGridPerHarmonic * std::max(1, harmonics);
  const double spacing = kTwoPi / trials;
  const auto refine = [&](double x) {
    for (int i = 0; i < kPhaseRefinements; ++i) {
      const Complex turn = std::polar(1.0, -x);
      Complex t = 1.0;
      double slope = 0.0, curve = 0.0;
      for (int h = 0; h < harmonics; ++h) {
        const double k = h + 1;
        t *= turn;
        const Complex v = aligned[h] * t;
        slope += k * v.imag();
        curve -= k * k * v.real();
      }
      if (!(curve < 0.0)) break;
      x -= std::clamp(slope / curve, -spacing, spacing);
    }
    return x;
  };
  const auto score = [&](double x) {  // by Horner's rule in e^(-i x)
    const Complex turn = std::polar(1.0, -x);
    Complex p = 0.0;
    for (int h = harmonics - 1; h >= 0; --h) p = (p + aligned[h]) * turn;
    return p.real();
  };
  double bound = 0.0;
  for (int h = 0; h < harmonics; ++h) bound += std::abs(aligned[h]);
  const double near = refine(around);
  if (score(near) >= kSureAlignment * bound) return near;
  double best = around, bestScore = score(around);
  for (int g = 1; g < trials; ++g) {
    const double x = around + spacing * (g <= trials / 2 ? g : g - trials);
    const double v = score(x);
    if (v > bestScore) best = x, bestScore = v;
  }
  return refine(best);
}

// The phase detector: harmonic h of the block against its reference turns by
// h * p when the oscillators' phase lags the hum by p (radians of the fundamental).
// Each harmonic is weighted by |reference|^2 over its disturbance, the larger
// of the running one and the window's own (so a note that starts counts at
// once). p is the maximum-likelihood common turn: the one that best aligns
// all harmonics at once, sum_h Re(z_h conj(ref_h) e^(-i h p)) / disturbance_h
// (alignHarmonics). Taking all harmonics together keeps a note on the
// lowest ones from choosing the wrong one of the higher harmonics' turns.
// `predicted` is the turn the tracker expects; returns p; `weight` is
// sum_h h^2 level over disturbance (the inverse variance of p, roughly).
double detectPhase(const AdaptiveHumState& s, HumBlock& b, double predicted, double& weight) {
  Complex aligned[kHumSlots];  // z_h conj(ref_h) over the disturbance
  double den = 0.0;
  const Complex step = std::polar(1.0, predicted);
  Complex expected = 1.0;  // turned by k * predicted: a power of step
  for (int h = 0; h < s.ahHarmonics; ++h) {
    const double k = h + 1;
    expected *= step;
    Complex p = 0.0;
    double power = 0.0, off = 0.0;
    for (int c = 0; c < s.ahChannels; ++c) {
      const Complex ref(s.ahRefRe[c][h], s.ahRefIm[c][h]);
      const Complex z(b.hbRe[c][h], b.hbIm[c][h]);
      p += z * std::conj(ref);
      power += std::norm(ref);
      off += std::norm(z - ref * expected);
    }
    // The harmonic's level over its disturbance: nothing before there is a reference.
    const double disturbance = std::max<double>(s.ahDisturbance[h], off) + kTiny;
    const double quality = power / disturbance;
    b.hbQuality[h] = static_cast<float>(std::min(quality, 1e30));
    aligned[h] = p / disturbance;
    den += k * k * quality;
  }
  weight = den;
  return alignHarmonics(aligned, s.ahHarmonics, predicted);
}

// The reference and the disturbance take up the window turned onto the
// measured phase, each harmonic's reference by less the further the window is
// off it. What the harmonics' references turn in common (k times one phase,
// as a wrong measurement drags them) is turned back, so the references keep
// the phase they started with.
void updateReference(AdaptiveHumState& s, const HumBlock& b, double error) {
  const double g = averagingGain(s, s.ahBlocks, kReferenceSeconds);
  const double gd = averagingGain(s, s.ahBlocks, kDisturbanceSeconds);
  double num = 0.0, den = 0.0;
  const Complex step = std::polar(1.0, -error);
  Complex back = 1.0;  // turned by -k * error
  for (int h = 0; h < s.ahHarmonics; ++h) {
    const double k = h + 1;
    back *= step;
    double off = 0.0, power = 0.0;
    Complex turn = 0.0;
    for (int c = 0; c < s.ahChannels; ++c) {
      const Complex z = Complex(b.hbRe[c][h], b.hbIm[c][h]) * back;
      const Complex ref(s.ahRefRe[c][h], s.ahRefIm[c][h]);
      off += std::norm(z - ref);
      power += std::norm(z);
    }
    // A window further off the reference than the harmonic's usual
    // disturbance (speech or a note on it) moves it less, by the square root
    // of the usual disturbance over the window's: otherwise the
    // references drift apart, and the phase measured against them with them.
    const double gk = s.ahBlocks > 0 ? g * std::sqrt(std::min(1.0, s.ahDisturbance[h] / (off + kTiny))) : g;
    for (int c = 0; c < s.ahChannels; ++c) {
      const Complex z = Complex(b.hbRe[c][h], b.hbIm[c][h]) * back;
      const Complex ref(s.ahRefRe[c][h], s.ahRefIm[c][h]);
      const Complex next = ref + gk * (z - ref);
      turn += next * std::conj(ref);
      s.ahRefRe[c][h] = static_cast<float>(next.real());
      s.ahRefIm[c][h] = static_cast<float>(next.imag());
    }
    const double w = k * k * std::abs(turn) / (s.ahDisturbance[h] + kTiny);
    num += w * std::arg(turn) / k;
    den += w;
    // The first block has no reference to differ from: its disturbance is a guess.
    const double seen = s.ahBlocks == 0 ? 0.01 * power : off;
    s.ahDisturbance[h] = static_cast<float>(s.ahDisturbance[h] + gd * (seen - s.ahDisturbance[h]));
  }
  const double common = s.ahBlocks > 0 && den > 0.0 ? num / den : 0.0;
  const Complex commonStep = std::polar(1.0, -common);
  back = 1.0;
  for (int h = 0; h < s.ahHarmonics; ++h) {
    back *= commonStep;
    for (int c = 0; c < s.ahChannels; ++c) {
      const Complex ref = Complex(s.ahRefRe[c][h], s.ahRefIm[c][h]) * back;
      s.ahRefRe[c][h] = static_cast<float>(ref.real());
      s.ahRefIm[c][h] = static_cast<float>(ref.imag());
    }
  }
}

// The tracker's phase and frequency take up the window's measured phase
// (an alpha-beta filter).
void followPhase(AdaptiveHumState& s, HumBlock& b, double seconds) {
  // The estimate is kept at the block boundary, half a skip after the window's centre.
  const int64_t frame = b.hbFrame;
  const double measured = b.hbMeasured + s.ahTrackHz * 0.5 * s.ahSkip / s.ahRate;
  // The first window, and one far surer than all before it (hum that starts
  // after silence), set the phase outright.
  const bool seed = b.hbWeight > kSeedRatio * s.ahWeightSum;
  s.ahWeightSum = s.ahWeightSum * (1.0 - blockSeconds(s) / kWeightSeconds) + b.hbWeight;
  if (s.ahBlocks == 0 || seed) {
    s.ahEstimatePhase = measured;
    s.ahTrackPhase += b.hbMeasured - b.hbTrack;  // the oscillators jump there too
  } else {
    const double predicted = s.ahEstimatePhase + s.ahTrackHz * static_cast<double>(frame - s.ahEstimateFrame) / s.ahRate;
    // Hum moves smoothly: a window far off the prediction (music on the
    // harmonics, most likely) counts less, in the fit too, and moves the
    // estimate by kUsualStep at most.
    const double r = measured - predicted;
    const double off = r / kUsualStep;
    b.hbWeight /= 1.0 + off * off;
    const double step = std::clamp(r, -kUsualStep, kUsualStep);
    s.ahEstimatePhase = predicted + kFollowPhase * step;
    s.ahTrackHz = std::clamp(s.ahTrackHz + kFollowFrequency * step / seconds,
                             s.ahNominal - kLargestDrift, s.ahNominal + kLargestDrift);
  }
  s.ahEstimateFrame = frame;
}

// A tracking block is done: the window centred at its start is complete;
// its harmonics and measured phase go to the ring, and the tracker takes up the
// error as a frequency (its phase stays continuous) for the next block.
void endTrackBlock(AdaptiveHumState& s) {
  const double seconds = static_cast<double>(s.ahBlockFrames) / s.ahRate;
  const double start = s.ahTrackPhase;
  const int64_t startFrame = s.ahBlockStart;
  s.ahTrackPhase += s.ahSegmentHz * seconds;
  s.ahBlockStart += s.ahBlockFrames;
  if (s.ahTrackBlocks++ > 0) {
    HumBlock& b = s.ahRing[s.ahBlocks % kHumRing];
    const double scale = 4.0 * s.ahSkip / (s.ahBlockFrames + s.ahLastBlockFrames);
    for (int c = 0; c < s.ahChannels; ++c) {
      for (int h = 0; h < kHumSlots; ++h) {
        b.hbRe[c][h] = static_cast<float>(scale * (s.ahSumRe[c][h] - s.ahRiseRe[c][h] + s.ahLastRiseRe[c][h]));
        b.hbIm[c][h] = static_cast<float>(-scale * (s.ahSumIm[c][h] - s.ahRiseIm[c][h] + s.ahLastRiseIm[c][h]));
      }
    }
    // The window's samples lie every ahSkip frames from its start: their centre is half a skip before.
    const double halfSkip = 0.5 * s.ahSkip / s.ahRate;
    b.hbFrame = startFrame;
    b.hbTrack = start - s.ahLastSegmentHz * halfSkip;
    // Its halves saw the oscillators at two frequencies: a turn of (f1 - f2) T / 6.
    b.hbKink = (s.ahLastSegmentHz - s.ahSegmentHz) * seconds / 6.0;
    b.hbHz = 0.5 * (s.ahLastSegmentHz + s.ahSegmentHz);
    b.hbHalfSeconds = 0.5 * (s.ahBlockFrames + s.ahLastBlockFrames) / s.ahRate;
    const double expected = s.ahEstimatePhase - s.ahTrackHz * halfSkip +
                            s.ahTrackHz * static_cast<double>(startFrame - s.ahEstimateFrame) / s.ahRate;
    double weight = 0.0;
    std::memset(b.hbQuality, 0, sizeof b.hbQuality);  // the first window has nothing to differ from
    const double error = s.ahBlocks == 0 ? 0.0 : detectPhase(s, b, kTwoPi * (expected - b.hbTrack + b.hbKink), weight);
    b.hbMeasured = b.hbTrack + error / kTwoPi - b.hbKink;
    b.hbWeight = weight;
    updateReference(s, b, error);
    followPhase(s, b, seconds);
    b.hbUsual = s.ahWeightSum * blockSeconds(s) / kWeightSeconds;
    ++s.ahBlocks;
  }
  s.ahFill = 0;
  startTrackBlock(s);
}

// Smoothed phase (cycles) at the centre of window `at` and at `u0` nominal
// blocks from it, and the frequency (cycles per nominal block) there: a quadratic fitted to the
// measured phases of the windows around it, each weighted by its confidence
// and a Hann window.
void fitPhase(const AdaptiveHumState& s, int64_t at, double u0, double& centrePhase, double& phase,
              double& slope) {
  const HumBlock& centre = s.ahRing[at % kHumRing];
  // The windows kept: the ring's, up to the newest measured.
  const int64_t oldest = std::max<int64_t>(0, s.ahBlocks - kHumRing + 1);
  double m[5], v[3];
  for (int half = s.ahHalfBlocks;; half = std::min(2 * half, s.ahWidestBlocks)) {
    const int64_t lo = std::max<int64_t>(oldest, at - half);
    const int64_t hi = std::min<int64_t>(s.ahBlocks - 1, at + half);
    std::fill(m, m + 5, 0.0);
    std::fill(v, v + 3, 0.0);
    for (int64_t j = lo; j <= hi; ++j) {
      const HumBlock& b = s.ahRing[j % kHumRing];
      const double u = static_cast<double>(b.hbFrame - centre.hbFrame) / s.ahNominalFrames;
      const double w = b.hbWeight * 0.5 * (1.0 + std::cos(M_PI * std::min(1.0, std::fabs(u) / (half + 1.5))));
      const double y = b.hbMeasured - centre.hbTrack;
      double p = w;
      for (int k = 0; k < 5; ++k, p *= u) {
        m[k] += p;
        if (k < 3) v[k] += p * y;
      }
    }
    // Music that covers the hum for longer than the fit leaves its phase at
    // the centre unsure (its variance, the normal matrix's inverse at (0, 0),
    // above that of a usual window's): the fit widens to the sure windows on
    // either side.
    const bool widest = half >= s.ahWidestBlocks || (lo == oldest && hi == s.ahBlocks - 1);
    const double det = m[0] * (m[2] * m[4] - m[3] * m[3]) - m[1] * (m[1] * m[4] - m[3] * m[2]) +
                       m[2] * (m[1] * m[3] - m[2] * m[2]);
    const double variance = det > 0.0 ? (m[2] * m[4] - m[3] * m[3]) / det : HUGE_VAL;
    if (widest || half == 0 || variance * kFitLeastWeight * centre.hbUsual <= 1.0) break;
  }
  // Normal equations [m0 m1 m2; m1 m2 m3; m2 m3 m4] (a, b, c) = v, by Cramer's rule.
  const double det = m[0] * (m[2] * m[4] - m[3] * m[3]) - m[1] * (m[1] * m[4] - m[3] * m[2]) +
                     m[2] * (m[1] * m[3] - m[2] * m[2]);
  if (!(std::fabs(det) > 1e-9 * m[0] * m[2] * m[4]) || !(m[0] > 0.0)) {
    // Too few confident windows: the measured phase and the tracked frequency.
    centrePhase = centre.hbMeasured;
    slope = s.ahTrackHz * blockSeconds(s);
    phase = centrePhase + slope * u0;
    return;
  }
  const double a = (v[0] * (m[2] * m[4] - m[3] * m[3]) - m[1] * (v[1] * m[4] - m[3] * v[2]) +
                    m[2] * (v[1] * m[3] - m[2] * v[2])) / det;
  const double b = (m[0] * (v[1] * m[4] - m[3] * v[2]) - v[0] * (m[1] * m[4] - m[3] * m[2]) +
                    m[2] * (m[1] * v[2] - v[1] * m[2])) / det;
  const double c = (m[0] * (m[2] * v[2] - v[1] * m[3]) - m[1] * (m[1] * v[2] - v[1] * m[2]) +
                    v[0] * (m[1] * m[3] - m[2] * m[2])) / det;
  centrePhase = centre.hbTrack + a;
  phase = centrePhase + (b + c * u0) * u0;
  slope = b + 2.0 * c * u0;
}

// The estimate at the points of a synthesis block of `frames` frames.
void computePoints(AdaptiveHumState& s, int frames) {
  constexpr int kGroups = kHumSlots / kHumLanes;
  const int points = std::min(kHumPoints, (frames - 1) / s.ahStride + 4);
  const int groups = (s.ahHarmonics + kHumLanes - 1) / kHumLanes;
  // The oscillators and amplitudes held in locals, apart from the points written.
  Four co[kGroups], si[kGroups], rc[kGroups], rs[kGroups], re[kHumMaxChannels][kGroups], im[kHumMaxChannels][kGroups];
  for (int g = 0; g < groups; ++g) {
    co[g] = load(s.ahCos + g * kHumLanes), si[g] = load(s.ahSin + g * kHumLanes);
    rc[g] = load(s.ahRotCos + g * kHumLanes), rs[g] = load(s.ahRotSin + g * kHumLanes);
    for (int c = 0; c < s.ahChannels; ++c) {
      const Four gain = load(s.ahAmpGain + g * kHumLanes);
      re[c][g] = gain * load(s.ahAmpRe[c] + g * kHumLanes), im[c][g] = gain * load(s.ahAmpIm[c] + g * kHumLanes);
    }
  }
  for (int i = 0; i < points; ++i) {
    for (int c = 0; c < s.ahChannels; ++c) {
      Four e = {0, 0, 0, 0};
      for (int g = 0; g < groups; ++g) e += re[c][g] * co[g] - im[c][g] * si[g];
      s.ahPoints[c][i] = (e[0] + e[1]) + (e[2] + e[3]);
    }
    for (int g = 0; g < groups; ++g) {
      const Four next = co[g] * rc[g] - si[g] * rs[g];
      si[g] = si[g] * rc[g] + co[g] * rs[g];
      co[g] = next;
    }
  }
  for (int g = 0; g < groups; ++g) store(s.ahCos + g * kHumLanes, co[g]), store(s.ahSin + g * kHumLanes, si[g]);
}

// Amplitude response of a tracking window (triangular, of two halves of T
// seconds) to a sinusoid `cyclesOff` = (its frequency - the oscillators') T
// off its centre frequency: sinc^2, kept above kLeastResponse.
double windowResponse(double cyclesOff) {
  const double x = M_PI * cyclesOff;
  const double sinc = std::fabs(x) < 1e-6 ? 1.0 : std::sin(x) / x;
  return std::max(kLeastResponse, sinc * sinc);
}

// The evidence that hum is there at all, `seconds` into the estimate: mains
// hum is a set of harmonics of one fundamental, so most of them stand clear
// of their uncertainty at once; a note whose partials fall near a few of
// them (the tracker then follows it) leaves most of the others in the
// noise. Each harmonic counts from none to fully over kClearSpanDb below the
// bar; the share of harmonics that count ramps the whole estimate from
// nothing at kLeastPresent to all of it at kFullyPresent. Hum of few
// harmonics is kept by its clearest one, which a followed note never
// reaches (its partials beat against the tracked phase).
double humPresence(const double* clarity, int harmonics, double seconds) {
  const double bar = kFirstClearDb + (kClearDb - kFirstClearDb) * std::min(1.0, seconds / kWarmSeconds);
  double clear = 0.0, clearest = -1e300;
  for (int h = 0; h < harmonics; ++h) {
    const double db = 10.0 * std::log10(clarity[h] + kTiny);
    clear += std::clamp((db - bar) / kClearSpanDb + 1.0, 0.0, 1.0);
    clearest = std::max(clearest, db);
  }
  const double share = harmonics > 0 ? clear / harmonics : 0.0;
  const double many = std::clamp((share - kLeastPresent) / (kFullyPresent - kLeastPresent), 0.0, 1.0);
  const double one = std::clamp((clearest - bar - kStrongOverDb) / kClearSpanDb + 1.0, 0.0, 1.0);
  return std::max(many, one);
}

// Synthesis block `at` starts: its smoothed phase, the amplitudes with its
// harmonics turned onto that phase, and the oscillators.
void startSynthesisBlock(AdaptiveHumState& s) {
  const int64_t at = s.ahOutBlocks;
  // Window `at` is centred (half a skip before) on the synthesis block's end.
  const HumBlock& b = s.ahRing[at % kHumRing];
  s.ahOutEnd = b.hbFrame;
  const double frames = static_cast<double>(b.hbFrame - s.ahOutAt);
  double centrePhase = 0.0, phase = 0.0, slope = 0.0;
  fitPhase(s, at, 0.5 * (s.ahSkip - frames) / s.ahNominalFrames, centrePhase, phase, slope);
  const double keep = at == 0 ? 0.0 : 1.0 - blockSeconds(s) / kAmplitudeSeconds;
  const double turn = kTwoPi * (centrePhase - b.hbTrack + b.hbKink);
  const Complex backStep = std::polar(1.0, -turn);
  const double hz = slope / blockSeconds(s);  // the smoothed mains frequency
  Complex back = 1.0;  // turned by -(h + 1) * turn
  double clarity[kHumSlots];  // each mean's level over its uncertainty
  for (int h = 0; h < s.ahHarmonics; ++h) {
    back *= backStep;
    // The window saw this harmonic through its response at the distance of
    // the oscillators from the smoothed frequency (a tracker still
    // converging, a fast drift): its amplitude is corrected for it.
    const double response = windowResponse((h + 1) * (hz - b.hbHz) * b.hbHalfSeconds);
    // A running mean weighted by each window's quality at this harmonic, with
    // a prior of zero amplitude that keeps the weight kAmplitudePrior in it
    // (a share 1 - keep of it every window). The first window sets the mean.
    const double q = b.hbQuality[h];
    const double prior = at == 0 ? kAmplitudePrior : kAmplitudePrior * (1.0 - keep);
    s.ahAmpWeight[h] = keep * s.ahAmpWeight[h] + prior + q;
    s.ahAmpSquares[h] = keep * keep * s.ahAmpSquares[h] + prior * prior + q * q;
    const double g = at == 0 ? 1.0 : q / s.ahAmpWeight[h];
    const double shrink = at == 0 ? 0.0 : prior / s.ahAmpWeight[h];
    double spread = 0.0, level = 0.0;
    for (int c = 0; c < s.ahChannels; ++c) {
      const Complex z = Complex(b.hbRe[c][h], b.hbIm[c][h]) * back / response;
      const Complex a(s.ahAmpRe[c][h], s.ahAmpIm[c][h]);
      const Complex next = a + g * (z - a) - shrink * a;
      spread += std::real((z - a) * std::conj(z - next));  // about the old and the new mean (Welford)
      level += std::norm(next);
      s.ahAmpRe[c][h] = static_cast<float>(next.real());
      s.ahAmpIm[c][h] = static_cast<float>(next.imag());
    }
    // The mean's own uncertainty: the windows' spread about it over the
    // effective number of windows (sum q)^2 / sum q^2. What is no surer than
    // that (music on a harmonic without hum) is subtracted only in part: a
    // Wiener gain, level over level and uncertainty.
    s.ahAmpSpread[h] = keep * s.ahAmpSpread[h] + q * spread;
    const double w = s.ahAmpWeight[h];
    const double uncertainty = w > 0.0 ? s.ahAmpSpread[h] / w * s.ahAmpSquares[h] / (w * w) : 0.0;
    s.ahAmpGain[h] = static_cast<float>(level / (level + uncertainty + kTiny));
    clarity[h] = level / (std::max(0.0, uncertainty) + kTiny);  // the spread may round below zero
  }
  const double presence = humPresence(clarity, s.ahHarmonics, static_cast<double>(at) * blockSeconds(s));
  for (int h = 0; h < s.ahHarmonics; ++h) s.ahAmpGain[h] *= static_cast<float>(presence);
  const double step = slope / s.ahNominalFrames;  // cycles per frame
  const double first = phase - step * (0.5 * frames + s.ahStride);  // the point before the block
  setOscillators(s.ahHarmonics, first - std::floor(first), step * s.ahStride, s.ahCos, s.ahSin,
                 s.ahRotCos, s.ahRotSin);
  s.ahOutBegin = s.ahOutAt;
  computePoints(s, static_cast<int>(b.hbFrame - s.ahOutAt));
}

// The estimate between its points `into` .. `into + n` frames into the
// synthesis block, per channel into ahEstimate: whole strides at once, each
// frame's four weights a column of ahStrideTaps.
void interpolate(AdaptiveHumState& s, int into, int32_t n) {
  const int stride = s.ahStride;
  for (int c = 0; c < s.ahChannels; ++c) {
    const float* __restrict p = s.ahPoints[c];
    float* __restrict e = s.ahEstimate[c];
    int i = into / stride, t = into - i * stride;
    int32_t k = 0;
    for (; k < n && t != 0; ++k) {  // up to the next point
      e[k] = (s.ahStrideTaps[0][t] * p[i] + s.ahStrideTaps[1][t] * p[i + 1]) +
             (s.ahStrideTaps[2][t] * p[i + 2] + s.ahStrideTaps[3][t] * p[i + 3]);
      if (++t == stride) t = 0, ++i;
    }
    const float* __restrict w0 = s.ahStrideTaps[0];
    const float* __restrict w1 = s.ahStrideTaps[1];
    const float* __restrict w2 = s.ahStrideTaps[2];
    const float* __restrict w3 = s.ahStrideTaps[3];
    for (; k < n; k += stride, ++i) {
      const float p0 = p[i], p1 = p[i + 1], p2 = p[i + 2], p3 = p[i + 3];
      const int m = std::min<int32_t>(stride, n - k);
      for (int u = 0; u < m; ++u) e[k + u] = (w0[u] * p0 + w1[u] * p1) + (w2[u] * p2 + w3[u] * p3);
    }
  }
}

// The estimate, interpolated between its points, subtracted from `frames`
// delayed frames (at most kHumChunk).
void subtract(AdaptiveHumState& s, float* __restrict y, int channels, int32_t frames) {
  for (int32_t f = 0; f < frames;) {
    if (s.ahOutAt == s.ahOutEnd) startSynthesisBlock(s);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - f, s.ahOutEnd - s.ahOutAt));
    interpolate(s, static_cast<int>(s.ahOutAt - s.ahOutBegin), n);
    float* __restrict out = y + static_cast<size_t>(f) * channels;
    if (channels == 2) {
      const float* __restrict e0 = s.ahEstimate[0];
      const float* __restrict e1 = s.ahEstimate[1];
      for (int32_t k = 0; k < n; ++k) {
        out[2 * k] -= e0[k];
        out[2 * k + 1] -= e1[k];
      }
    } else {
      const float* __restrict e0 = s.ahEstimate[0];
      for (int32_t k = 0; k < n; ++k) out[k] -= e0[k];
    }
    f += n;
    s.ahOutAt += n;
    if (s.ahOutAt == s.ahOutEnd) ++s.ahOutBlocks;
  }
}

// The tracker over `frames` new frames: every ahSkip-th frame of a block demodulated.
void track(AdaptiveHumState& s, const float* x, int channels, int32_t frames) {
  for (int32_t f = 0; f < frames;) {
    const int32_t n = std::min(frames - f, s.ahBlockFrames - s.ahFill);
    const int32_t first = (s.ahFill + s.ahSkip - 1) / s.ahSkip * s.ahSkip - s.ahFill;
    if (channels == 2) {
      demodulate<2>(s, x + static_cast<size_t>(f) * 2, first, n);
    } else {
      demodulate<1>(s, x + f, first, n);
    }
    f += n;
    s.ahFill += n;
    if (s.ahFill == s.ahBlockFrames) endTrackBlock(s);
  }
}

// The tracker over a chunk of the filter's output `x` (frames ahInput on),
// or of its unfiltered input `raw` while the filter settles.
void trackChunk(AdaptiveHumState& s, const float* raw, const float* x, int channels, int32_t frames) {
  const int32_t first = static_cast<int32_t>(std::clamp<int64_t>(s.ahLead - s.ahInput, 0, frames));
  const int32_t settled =
      static_cast<int32_t>(std::clamp<int64_t>(s.ahLead + s.ahRawFrames - s.ahInput, 0, frames));
  if (settled > first) track(s, raw + static_cast<size_t>(first) * channels, channels, settled - first);
  if (frames > settled) track(s, x + static_cast<size_t>(settled) * channels, channels, frames - settled);
}

// `out` is the input of ahDelayFrames frames before (`in` may be `out`); the
// ring holds the last kAdaptiveHumLatency frames. A chunk is shorter than the
// delay: with the whole ring's delay the frames read are the ones written
// (swapped with the chunk), with a shorter one they never overlap (the new
// frames go in first, then the old ones out). Each in two pieces where the
// ring wraps.
void delay(AdaptiveHumState& s, const float* in, float* out, int channels, int32_t frames) {
  const auto span = [&](int32_t at, size_t& head, size_t& rest) {
    const int32_t first = std::min(frames, kAdaptiveHumLatency - at);
    head = static_cast<size_t>(first) * channels;
    rest = static_cast<size_t>(frames - first) * channels;
    return s.ahDelay + static_cast<size_t>(at) * channels;
  };
  size_t head = 0, rest = 0;
  float* to = span(s.ahDelayAt, head, rest);
  if (s.ahDelayFrames == kAdaptiveHumLatency) {
    if (in != out) std::memcpy(out, in, (head + rest) * sizeof(float));
    std::swap_ranges(out, out + head, to);
    std::swap_ranges(out + head, out + head + rest, s.ahDelay);
  } else {
    std::memcpy(to, in, head * sizeof(float));
    std::memcpy(s.ahDelay, in + head, rest * sizeof(float));
    int32_t read = s.ahDelayAt - s.ahDelayFrames;
    if (read < 0) read += kAdaptiveHumLatency;
    const float* from = span(read, head, rest);
    std::memcpy(out, from, head * sizeof(float));
    std::memcpy(out + head, s.ahDelay, rest * sizeof(float));
  }
  s.ahDelayAt += frames;
  if (s.ahDelayAt >= kAdaptiveHumLatency) s.ahDelayAt -= kAdaptiveHumLatency;
}

}  // namespace

void adaptiveHumReset(AdaptiveHumState& s) {
  s.ahRate = 0;
  linearRumbleReset(s.ahRumbleFilter);
  s.ahNominal = 0;
  s.ahChannels = 0;
}

void adaptiveHumProcess(AdaptiveHumState& s, int32_t rate, float mainsHz, bool rumble,
                        const float* in, float* out, int channels, int32_t frames) {
  if (rate != s.ahRate || mainsHz != s.ahNominal || channels != s.ahChannels || rumble != s.ahRumble) {
    configure(s, rate, mainsHz, channels, rumble);
  }
  // In chunks, so the tracker runs at most kHumChunk frames ahead of the
  // look-ahead. The rumble goes first, so it does not disturb the tracker.
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kHumChunk);
    const float* x = in + static_cast<size_t>(done) * channels;
    float* y = out + static_cast<size_t>(done) * channels;
    const float* raw = x;
    if (rumble) {
      linearRumbleProcess(s.ahRumbleFilter, rate, x, s.ahScratch, channels, n, s.ahRaw);
      x = s.ahScratch;
      raw = s.ahRaw;
    }
    if (s.ahHarmonics > 0) trackChunk(s, raw, x, channels, n);
    delay(s, x, y, channels, n);
    // The delayed frames belong to this estimate from the stream's first frame on.
    const int64_t before = std::clamp<int64_t>(s.ahDelayFrames + s.ahLead - s.ahInput, 0, n);
    if (s.ahHarmonics > 0 && before < n) {
      subtract(s, y + before * channels, channels, static_cast<int32_t>(n - before));
    }
    s.ahInput += n;
    done += n;
  }
}

}  // namespace quellix
