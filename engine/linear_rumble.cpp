#include "engine/linear_rumble.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kKaiserBeta = 5.0;    // about 55 dB in the stopband
constexpr int kDesignSteps = 512;      // quadrature steps of the FIR's design integral
constexpr double kPi = 3.141592653589793;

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
    for (int j = 0; j < 3; ++j) s.lrInterpolation[j][p] = r * s.lrSpline[p + j * r];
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
}

// A new low-rate sample per channel from the input's last 3 R - 2 frames,
// through the FIR into lrLowPassed.
void decimate(LinearRumbleState& s, int channels, int32_t newest) {
  const int32_t mask = kLinearRumbleRing - 1;
  const int n = 3 * s.lrFactor - 2;
  const int32_t first = newest - (n - 1);
  if (first >= 0) {
    // The B-spline is symmetric: its taps run forward over the frames in place,
    // both channels at once, in two partial sums each.
    const float* x = s.lrInput[first];
    float a[2][2] = {{0, 0}, {0, 0}};
    int i = 0;
    for (; i + 1 < n; i += 2) {
      a[0][0] += s.lrSpline[i] * x[2 * i];
      a[1][0] += s.lrSpline[i] * x[2 * i + 1];
      a[0][1] += s.lrSpline[i + 1] * x[2 * i + 2];
      a[1][1] += s.lrSpline[i + 1] * x[2 * i + 3];
    }
    if (i < n) {
      a[0][0] += s.lrSpline[i] * x[2 * i];
      a[1][0] += s.lrSpline[i] * x[2 * i + 1];
    }
    for (int c = 0; c < channels; ++c) s.lrLow[c][s.lrLowAt] = a[c][0] + a[c][1];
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
    float y0 = 0.0f, y1 = 0.0f;
    int j = 0;
    for (; j + 1 < taps; j += 2) {
      y0 += s.lrFir[j] * x[taps - 1 - j];
      y1 += s.lrFir[j + 1] * x[taps - 2 - j];
    }
    if (j < taps) y0 += s.lrFir[j] * x[taps - 1 - j];
    s.lrLowPassed[c][2] = s.lrLowPassed[c][1];
    s.lrLowPassed[c][1] = s.lrLowPassed[c][0];
    s.lrLowPassed[c][0] = y0 + y1;
  }
  s.lrLowAt = s.lrLowAt + 1 == s.lrTaps ? 0 : s.lrLowAt + 1;
}

// `frames` frames from ring slot `at` on, at B-spline phase `p` on: the
// delayed input less the low-pass, interpolated by the B-spline's taps p,
// p + R, p + 2 R on the last three low-rate samples.
void putOut(const LinearRumbleState& s, int32_t p, int32_t at, float* __restrict out,
            float* __restrict delayed, int channels, int32_t frames) {
  const int32_t mask = kLinearRumbleRing - 1;
  const float* __restrict w0 = s.lrInterpolation[0] + p;
  const float* __restrict w1 = s.lrInterpolation[1] + p;
  const float* __restrict w2 = s.lrInterpolation[2] + p;
  const float l[2][3] = {{s.lrLowPassed[0][0], s.lrLowPassed[0][1], s.lrLowPassed[0][2]},
                         {s.lrLowPassed[1][0], s.lrLowPassed[1][1], s.lrLowPassed[1][2]}};
  for (int32_t k = 0; k < frames; ++k) {
    const float* old = s.lrInput[(at + k - s.lrDelay) & mask];
    for (int c = 0; c < channels; ++c) {
      out[k * channels + c] = old[c] - (w0[k] * l[c][0] + w1[k] * l[c][1] + w2[k] * l[c][2]);
    }
    if (delayed) {
      for (int c = 0; c < channels; ++c) delayed[k * channels + c] = old[c];
    }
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
