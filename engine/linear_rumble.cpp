#include "engine/linear_rumble.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kKaiserBeta = 5.0;    // about 55 dB in the stopband
constexpr int kDesignSteps = 512;      // quadrature steps of the FIR's design integral
constexpr double kPi = 3.141592653589793;

using Four = float __attribute__((vector_size(16)));

inline Four load(const float* p) {
  Four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, Four v) { std::memcpy(p, &v, sizeof v); }

// The sums of a[i] * b[i] over i < n by lane (i modulo 4), in four partial
// sums each so the additions do not wait on one another.
Four dot(const float* a, const float* b, int n) {
  Four s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    s0 += load(a + i) * load(b + i);
    s1 += load(a + i + 4) * load(b + i + 4);
    s2 += load(a + i + 8) * load(b + i + 8);
    s3 += load(a + i + 12) * load(b + i + 12);
  }
  for (; i + 4 <= n; i += 4) s0 += load(a + i) * load(b + i);
  Four sum = (s0 + s1) + (s2 + s3);
  for (int lane = 0; i < n; ++i, ++lane) sum[lane] += a[i] * b[i];
  return sum;
}

int32_t factorFor(int32_t rate) { return std::clamp(static_cast<int32_t>(std::lround(rate / kRumbleLowRateHz)), 1, kLinearRumbleMaxFactor); }

int32_t tapsFor(int32_t rate) {
  const int32_t r = factorFor(rate);
  const double low = static_cast<double>(rate) / r;
  const int half = static_cast<int>(3.3 * low / (kRumbleStopHz - kRumblePassHz) / 2);
  const int fits = (kLinearRumbleMaxDelay - 3 * (r - 1)) / r;  // half-length the delay allows
  return std::min({2 * half + 1, 2 * fits + 1, kLinearRumbleMaxTaps});
}

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Gain of the B-spline (three boxes of R) at `hz`.
double splineGain(double hz, int32_t rate, int32_t r) {
  const double x = kPi * hz / rate;
  if (x < 1e-12) return 1.0;
  const double box = std::sin(x * r) / (r * std::sin(x));
  return box * box * box;
}

void design(LinearRumbleState& s, int32_t rate) {
  const int32_t r = factorFor(rate);
  s.lrFactor = r;
  s.lrTaps = tapsFor(rate);
  s.lrDelay = linearRumbleDelay(rate);
  // The B-spline: a box of R convolved with itself twice, normalised.
  std::memset(s.lrSpline, 0, sizeof s.lrSpline);
  for (int a = 0; a < r; ++a)
    for (int b = 0; b < r; ++b)
      for (int c = 0; c < r; ++c) s.lrSpline[a + b + c] += 1.0f / (static_cast<float>(r) * r * r);
  for (int p = 0; p < r; ++p) {
    for (int j = 0; j < 3; ++j) {
      s.lrInterpolationPairs[j][2 * p] = s.lrInterpolationPairs[j][2 * p + 1] = r * s.lrSpline[p + j * r];
    }
  }
  // FIR: the ideal low-pass at mid-transition over the splines' gain squared, Kaiser-windowed.
  const double low = static_cast<double>(rate) / r;
  const double cutoff = 0.5 * (kRumblePassHz + kRumbleStopHz);
  const double centre = 0.5 * (s.lrTaps - 1);
  double sum = 0.0;
  double taps[kLinearRumbleMaxTaps];
  for (int j = 0; j < s.lrTaps; ++j) {
    double integral = 0.0;
    for (int k = 0; k < kDesignSteps; ++k) {
      const double hz = cutoff * (k + 0.5) / kDesignSteps;
      const double g = splineGain(hz, rate, r);
      integral += std::cos(2.0 * kPi * hz / low * (j - centre)) / (g * g);
    }
    const double ideal = 2.0 * cutoff / low * integral / kDesignSteps;
    const double t = (j - centre) / (centre + 1e-12);
    taps[j] = ideal * besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - t * t))) / besselI0(kKaiserBeta);
    sum += taps[j];
  }
  for (int j = 0; j < s.lrTaps; ++j) s.lrFir[j] = static_cast<float>(taps[j] / sum);  // DC passes exactly
  for (int j = 0; j < s.lrTaps; ++j) s.lrFirReversed[j] = s.lrFir[s.lrTaps - 1 - j];
  for (int i = 0; i < 3 * r - 2; ++i) s.lrSplinePairs[2 * i] = s.lrSplinePairs[2 * i + 1] = s.lrSpline[i];
}

// A new low-rate sample per channel from the input's last 3 R - 2 frames,
// through the FIR into lrLowPassed.
void decimate(LinearRumbleState& s, int channels, int32_t newest) {
  const int32_t mask = kLinearRumbleRing - 1;
  const int n = 3 * s.lrFactor - 2;
  const int32_t first = newest - (n - 1);
  if (first >= 0) {
    // The B-spline is symmetric: its taps run forward over the frames in place,
    // both channels at once (each tap twice, beside the frame's two samples).
    const float* x = s.lrInput[first];
    const Four sums = dot(s.lrSplinePairs, x, 2 * n);
    for (int c = 0; c < channels; ++c) s.lrLow[c][s.lrLowAt] = sums[c] + sums[c + 2];
  } else {
    for (int c = 0; c < channels; ++c) {
      float v = 0.0f;
      for (int k = 0; k < n; ++k) v += s.lrSpline[k] * s.lrInput[(newest - k) & mask][c];
      s.lrLow[c][s.lrLowAt] = v;
    }
  }
  const int taps = s.lrTaps;
  for (int c = 0; c < channels; ++c) {
    s.lrLow[c][s.lrLowAt + taps] = s.lrLow[c][s.lrLowAt];
    const float* x = s.lrLow[c] + s.lrLowAt + 1;  // the last N, oldest first
    const Four sums = dot(s.lrFirReversed, x, taps);
    const float y = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    s.lrLowPassed[c][2] = s.lrLowPassed[c][1];
    s.lrLowPassed[c][1] = s.lrLowPassed[c][0];
    s.lrLowPassed[c][0] = y;
  }
  s.lrLowAt = s.lrLowAt + 1 == s.lrTaps ? 0 : s.lrLowAt + 1;
}

// `frames` frames of the delayed input `old` (contiguous) less the low-pass,
// interpolated by the B-spline's taps p, p + R, p + 2 R (`w`, each twice) on
// the last three low-rate samples; two stereo frames, or four mono ones, at once.
template <int Channels>
void putOutRun(const LinearRumbleState& s, const float* __restrict w, const float* __restrict old,
               float* __restrict out, float* __restrict delayed, int32_t frames) {
  const float* __restrict w0 = w;
  const float* __restrict w1 = w + 2 * kLinearRumbleMaxFactor;
  const float* __restrict w2 = w + 4 * kLinearRumbleMaxFactor;
  const float* l0 = s.lrLowPassed[0];
  const float* l1 = s.lrLowPassed[Channels - 1];
  const Four a = {l0[0], l1[0], l0[0], l1[0]}, b = {l0[1], l1[1], l0[1], l1[1]},
             c = {l0[2], l1[2], l0[2], l1[2]};
  const int values = frames * Channels;
  int i = 0;
  if (Channels == 2) {
    for (; i + 4 <= values; i += 4) {
      const Four x = load(old + i);
      store(out + i, x - (load(w0 + i) * a + load(w1 + i) * b + load(w2 + i) * c));
      if (delayed) store(delayed + i, x);
    }
  }
  for (; i < values; ++i) {
    const int ch = i % Channels, k = (i / Channels) * 2;
    out[i] = old[i] - (w0[k] * a[ch] + w1[k] * b[ch] + w2[k] * c[ch]);
    if (delayed) delayed[i] = old[i];
  }
}

// `frames` frames from ring slot `at` on, at B-spline phase `p` on: the
// delayed input less the low-pass, in up to two runs where the ring wraps.
void putOut(const LinearRumbleState& s, int32_t p, int32_t at, float* out, float* delayed, int channels,
            int32_t frames) {
  const int32_t from = (at - s.lrDelay) & (kLinearRumbleRing - 1);
  const int32_t first = std::min(frames, kLinearRumbleRing - from);
  for (int run = 0, done = 0; done < frames; ++run) {
    const int32_t n = run == 0 ? first : frames - first;
    const float* w = s.lrInterpolationPairs[0] + 2 * (p + done);
    const float* old = s.lrInput[run == 0 ? from : 0];
    const size_t offset = static_cast<size_t>(done) * channels;
    float* d = delayed ? delayed + offset : nullptr;
    if (channels == 2) {
      putOutRun<2>(s, w, old, out + offset, d, n);
    } else {
      // A mono ring still holds two samples a frame: the run frame by frame.
      for (int32_t k = 0; k < n; ++k) putOutRun<1>(s, w + 2 * k, old + 2 * k, out + offset + k, d ? d + k : nullptr, 1);
    }
    done += n;
  }
}

}  // namespace

int32_t linearRumbleDelay(int32_t rate) {
  const int32_t r = factorFor(rate);
  return 3 * (r - 1) + r * (tapsFor(rate) - 1) / 2;
}

void linearRumbleReset(LinearRumbleState& s) { s.lrRate = 0; }

void linearRumbleProcess(LinearRumbleState& s, int32_t rate, const float* in, float* out, int channels,
                         int32_t frames, float* delayed) {
  if (rate != s.lrRate) {
    design(s, rate);
    s.lrRate = rate;
    s.lrFrames = 0;
    s.lrPhase = 0;
    s.lrLowAt = 0;
    std::memset(s.lrInput, 0, sizeof s.lrInput);
    std::memset(s.lrLow, 0, sizeof s.lrLow);
    std::memset(s.lrLowPassed, 0, sizeof s.lrLowPassed);
  }
  // In runs up to the next low-rate sample: the run's frames go into the ring,
  // the low-rate sample is made at its first frame, then the run is put out.
  const int32_t mask = kLinearRumbleRing - 1;
  for (int32_t f = 0; f < frames;) {
    const int32_t p = s.lrPhase;
    const int32_t n = std::min(frames - f, s.lrFactor - p);
    const int32_t at = static_cast<int32_t>(s.lrFrames & mask);
    for (int32_t k = 0; k < n; ++k) {
      for (int c = 0; c < channels; ++c) s.lrInput[(at + k) & mask][c] = in[(f + k) * channels + c];
    }
    if (p == 0) decimate(s, channels, at);
    const size_t offset = static_cast<size_t>(f) * channels;
    putOut(s, p, at, out + offset, delayed ? delayed + offset : nullptr, channels, n);
    s.lrPhase = p + n == s.lrFactor ? 0 : p + n;
    s.lrFrames += n;
    f += n;
  }
}

}  // namespace quellix
