#include "engine/adaptive_hum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kHighestHarmonicHz = kHumHighestHz;
constexpr double kStartBandwidthHz = 30.0;   // cancellers' notch width at the start
constexpr double kFinalBandwidthHz = 1.0;    // and once settled
constexpr double kNarrowingSeconds = 0.05;   // the width halves in this time
constexpr double kLoopBandwidthHz = 2.0;     // the loop runs once the notches are this narrow
constexpr double kLoopIntegral = 0.1;         // share of the phase error that goes into the frequency
constexpr double kLargestDrift = 1.0;        // Hz the tracked frequency may leave nominal by
constexpr double kRumbleCornerHz = 30.0;
constexpr double kTwoPi = 6.283185307179586;

using Four = float __attribute__((vector_size(16)));

inline Four load(const float* p) {
  Four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, Four v) { std::memcpy(p, &v, sizeof v); }


void designRumble(AdaptiveHumState& s, int32_t rate) {
  // Butterworth 4th order: two biquads with Q = 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8)).
  const double q[kRumbleSections] = {0.54119610014619690, 1.3065629648763766};
  const double w = kTwoPi * kRumbleCornerHz / rate;
  for (int k = 0; k < kRumbleSections; ++k) {
    const double alpha = std::sin(w) / (2.0 * q[k]);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    double* co = s.rbCoefficients[k];
    co[0] = (1.0 + c) / 2.0 / a0;
    co[1] = -(1.0 + c) / a0;
    co[2] = co[0];
    co[3] = -2.0 * c / a0;
    co[4] = (1.0 - alpha) / a0;
  }
}

void configure(AdaptiveHumState& s, int32_t rate, float mainsHz) {
  if (rate != s.ahRate) designRumble(s, rate);
  s.ahRate = rate;
  s.ahNominal = mainsHz;
  s.ahFrequency = mainsHz;
  s.ahPhase = 0.0;
  s.ahSeconds = 0.0;
  s.ahBlockFill = 0;
  s.ahBlockFrames = std::max(1, static_cast<int32_t>(std::lround(kHumBlockSeconds * rate)));
  const double top = std::min(kHighestHarmonicHz, 0.45 * rate);
  s.ahHarmonics = mainsHz > 0 ? std::clamp(static_cast<int>(top / mainsHz), 0, kHumMaxHarmonics) : 0;
  std::memset(s.ahWeightCos, 0, sizeof s.ahWeightCos);
  std::memset(s.ahWeightSin, 0, sizeof s.ahWeightSin);
}

// Oscillators from the exact phase (powers of the fundamental's phasor, in
// double), the rotation of one sample, and the canceller step of this block.
void startBlock(AdaptiveHumState& s) {
  const double angle = kTwoPi * s.ahPhase;
  const double step = kTwoPi * s.ahFrequency / s.ahRate;
  const double c1 = std::cos(angle), s1 = std::sin(angle);
  const double r1 = std::cos(step), q1 = std::sin(step);
  double c = c1, sn = s1, rc = r1, rs = q1;
  for (int h = 0; h < kHumSlots; ++h) {
    const bool used = h < s.ahHarmonics;
    s.ahCos[h] = used ? static_cast<float>(c) : 0.0f;
    s.ahSin[h] = used ? static_cast<float>(sn) : 0.0f;
    s.ahRotCos[h] = static_cast<float>(rc);
    s.ahRotSin[h] = static_cast<float>(rs);
    const double nc = c * c1 - sn * s1, ns = sn * c1 + c * s1;
    const double nrc = rc * r1 - rs * q1, nrs = rs * r1 + rc * q1;
    c = nc, sn = ns, rc = nrc, rs = nrs;
  }
  const double width = std::max(kFinalBandwidthHz,
                                kStartBandwidthHz * std::exp2(-s.ahSeconds / kNarrowingSeconds));
  s.ahStep = static_cast<float>(kTwoPi * width / s.ahRate);
  std::memcpy(s.ahBlockStartCos, s.ahWeightCos, sizeof s.ahBlockStartCos);
  std::memcpy(s.ahBlockStartSin, s.ahWeightSin, sizeof s.ahBlockStartSin);
}

// The loop's detector: how far the cancellers' weights turned during the
// block. Harmonic h's weights form A = wc - j ws, which turn by h * p when
// the oscillators lag the hum by p. The turns, divided by h and weighted by
// |A|^2 h^2 over harmonics and channels, give p; the oscillators take it up
// (the weights are turned back by as much) and a share goes into the frequency.
double blockPhaseError(const AdaptiveHumState& s, int channels) {
  double num = 0.0, den = 0.0;
  for (int c = 0; c < channels; ++c) {
    for (int h = 0; h < s.ahHarmonics; ++h) {
      const double ar = s.ahWeightCos[c][h], ai = -s.ahWeightSin[c][h];
      const double br = s.ahBlockStartCos[c][h], bi = -s.ahBlockStartSin[c][h];
      const double re = ar * br + ai * bi, im = ai * br - ar * bi;  // A * conj(B)
      const double power = ar * ar + ai * ai;
      if (!(power > 0.0)) continue;
      const double weight = power * (h + 1) * (h + 1);
      num += weight * std::atan2(im, re) / (h + 1);
      den += weight;
    }
  }
  return den > 0.0 ? num / den : 0.0;
}

void endBlock(AdaptiveHumState& s, int channels) {
  const double seconds = static_cast<double>(s.ahBlockFrames) / s.ahRate;
  // While the notches are still wide, what they let in beside the hum would
  // turn the weights as much as the hum: the loop waits until they are narrow.
  const bool narrow = s.ahStep <= kTwoPi * kLoopBandwidthHz / s.ahRate;
  const double error = narrow ? blockPhaseError(s, channels) : 0.0;  // radians of the fundamental
  s.ahPhase += s.ahFrequency * seconds + error / kTwoPi;
  s.ahPhase -= std::floor(s.ahPhase);
  for (int h = 0; h < s.ahHarmonics; ++h) {
    const double ch = std::cos((h + 1) * error), sh = std::sin((h + 1) * error);
    for (int c = 0; c < channels; ++c) {
      // A * exp(-j h p) with A = wc - j ws.
      const double wc = s.ahWeightCos[c][h], ws = s.ahWeightSin[c][h];
      s.ahWeightCos[c][h] = static_cast<float>(wc * ch - ws * sh);
      s.ahWeightSin[c][h] = static_cast<float>(ws * ch + wc * sh);
    }
  }
  s.ahFrequency = std::clamp(s.ahFrequency + kLoopIntegral * error / kTwoPi / seconds,
                             s.ahNominal - kLargestDrift, s.ahNominal + kLargestDrift);
  s.ahSeconds += seconds;
  s.ahBlockFill = 0;
}

// One sample of every canceller on every channel, the loop's detector sums,
// and the oscillators' advance.
void cancelHum(AdaptiveHumState& s, const float* in, float* out, int channels) {
  const Four mu = {s.ahStep, s.ahStep, s.ahStep, s.ahStep};
  for (int c = 0; c < channels; ++c) {
    Four estimate = {0, 0, 0, 0};
    for (int h = 0; h < kHumSlots; h += kHumLanes) {
      const Four wc = load(s.ahWeightCos[c] + h), ws = load(s.ahWeightSin[c] + h);
      const Four co = load(s.ahCos + h), si = load(s.ahSin + h);
      estimate += wc * co + ws * si;
    }
    const float e = in[c] - ((estimate[0] + estimate[1]) + (estimate[2] + estimate[3]));
    out[c] = e;
    const Four g = mu * e;
    for (int h = 0; h < kHumSlots; h += kHumLanes) {
      store(s.ahWeightCos[c] + h, load(s.ahWeightCos[c] + h) + g * load(s.ahCos + h));
      store(s.ahWeightSin[c] + h, load(s.ahWeightSin[c] + h) + g * load(s.ahSin + h));
    }
  }
  for (int h = 0; h < kHumSlots; h += kHumLanes) {
    const Four co = load(s.ahCos + h), si = load(s.ahSin + h);
    const Four rc = load(s.ahRotCos + h), rs = load(s.ahRotSin + h);
    store(s.ahCos + h, co * rc - si * rs);
    store(s.ahSin + h, si * rc + co * rs);
  }
}

void removeRumble(AdaptiveHumState& s, float* io, int channels, int32_t frames) {
  for (int k = 0; k < kRumbleSections; ++k) {
    const double* co = s.rbCoefficients[k];
    for (int c = 0; c < channels; ++c) {
      double z1 = s.rbState[k][c][0], z2 = s.rbState[k][c][1];
      for (int32_t f = 0; f < frames; ++f) {  // transposed direct form II
        const double x = io[f * channels + c];
        const double y = co[0] * x + z1;
        z1 = co[1] * x - co[3] * y + z2;
        z2 = co[2] * x - co[4] * y;
        io[f * channels + c] = static_cast<float>(y);
      }
      s.rbState[k][c][0] = z1;
      s.rbState[k][c][1] = z2;
    }
  }
}

}  // namespace

void adaptiveHumReset(AdaptiveHumState& s) {
  s.ahRate = 0;
  s.ahNominal = 0;
  std::memset(s.rbState, 0, sizeof s.rbState);
}

void adaptiveHumProcess(AdaptiveHumState& s, int32_t rate, float mainsHz, bool rumble,
                        const float* in, float* out, int channels, int32_t frames) {
  if (rate != s.ahRate || mainsHz != s.ahNominal) configure(s, rate, mainsHz);
  if (s.ahHarmonics == 0) {
    std::memcpy(out, in, sizeof(float) * static_cast<size_t>(frames) * channels);
  } else {
    for (int32_t f = 0; f < frames; ++f) {
      if (s.ahBlockFill == 0) startBlock(s);
      cancelHum(s, in + f * channels, out + f * channels, channels);
      if (++s.ahBlockFill == s.ahBlockFrames) endBlock(s, channels);
    }
  }
  if (rumble) removeRumble(s, out, channels, frames);
}

}  // namespace quellix
