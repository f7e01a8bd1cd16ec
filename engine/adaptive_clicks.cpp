#include "engine/adaptive_clicks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kLocalSeconds = 0.003;  // span of a local deviation
constexpr float kLocalWeight = 0.7f;     // weight of the local deviation against the window's
constexpr int kMergeGap = 16;            // flags at most this far apart form one run
constexpr int kLongRunMargin = 2 * kClickOrder;  // flags this close after a run too long belong to it
constexpr int kWidenBefore = 0;          // samples added before a run (the residual starts with the damage)
constexpr int kWidenAfter = 4;           // samples added after a run
constexpr double kRunSeconds = 0.010;    // longest repair in time
constexpr float kDeviationScale = 1.4826f;  // median |e| to a Gaussian's deviation
constexpr float kSmallestDeviation = 1e-6f;  // below this a window counts as silent
constexpr float kSmallestRelativeDeviation = 1e-4f;  // -80 dB of the window's level
constexpr double kWhiteNoiseCorrection = 1e-6;  // relative ridge on r0: keeps the fit stable
constexpr int kMask = kClickRingSize - 1;

using Four = float __attribute__((vector_size(16)));

// r[j] = sum x[n] x[n + j] for j = 0..order, four partial sums per lag.
void autocorrelate(const float* x, int n, double* r) {
  for (int j = 0; j <= kClickOrder; ++j) {
    Four acc = {0, 0, 0, 0};
    const int count = n - j;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      Four a, b;
      std::memcpy(&a, x + i, sizeof a);
      std::memcpy(&b, x + i + j, sizeof b);
      acc += a * b;
    }
    double sum = static_cast<double>(acc[0]) + acc[1] + acc[2] + acc[3];
    for (; i < count; ++i) sum += static_cast<double>(x[i]) * x[i + j];
    r[j] = sum;
  }
}

// Levinson-Durbin: the error filter b (b0 = 1) of the autocorrelation r.
// A silent or degenerate window gives b = (1, 0, ...): the residual is the signal.
void fitErrorFilter(AdaptiveClicksState& s) {
  double* r = s.acAutocorrelation;
  double* b = s.acCoefficients;
  double* work = s.acReflection;
  std::fill(b, b + kClickOrder + 1, 0.0);
  b[0] = 1.0;
  double error = r[0] * (1.0 + kWhiteNoiseCorrection);
  if (!(error > 1e-30)) return;
  for (int m = 1; m <= kClickOrder; ++m) {
    double acc = r[m];
    for (int j = 1; j < m; ++j) acc += b[j] * r[m - j];
    const double k = -acc / error;
    for (int j = 0; j <= m; ++j) work[j] = b[j];
    for (int j = 1; j < m; ++j) b[j] = work[j] + k * work[m - j];
    b[m] = k;
    error *= 1.0 - k * k;
    if (!(error > 0.0)) break;
  }
}

// e[i] = sum_j b_j seg[i - j] for i in [from, to).
void computeResidual(AdaptiveClicksState& s, int from, int to) {
  float* e = s.acResidual;
  const float* x = s.acSegment;
  for (int i = from; i < to; ++i) e[i] = x[i];
  for (int j = 1; j <= kClickOrder; ++j) {
    const float bj = static_cast<float>(s.acCoefficients[j]);
    for (int i = from; i < to; ++i) e[i] += bj * x[i - j];
  }
}

// RMS of the window's samples.
float signalLevel(const AdaptiveClicksState& s) {
  double sum = 0.0;
  for (int i = 0; i < kClickWindow; ++i) {
    const double v = s.acSegment[kClickLookBack + i];
    sum += v * v;
  }
  return static_cast<float>(std::sqrt(sum / kClickWindow));
}

// Near the stream's start the forward residual would see the mirrored
// history: there the residual is the backward one, from the samples after,
// and before the start nothing is flagged.
void residualAtTheStart(AdaptiveClicksState& s, int64_t origin) {
  for (int i = 0; i < kClickSegment && origin + i < kClickOrder; ++i) {
    if (origin + i < 0) {
      s.acResidual[i] = 0.0f;
      continue;
    }
    double e = 0.0;
    for (int j = 0; j <= kClickOrder; ++j) e += s.acCoefficients[j] * s.acSegment[i + j];
    s.acResidual[i] = static_cast<float>(e);
  }
}

// The window's deviation: the median of its blocks' deviations (a robust
// stand-in for 1.4826 * median |e| over the whole window, at a fraction of
// the cost), but never below the rounding of a perfectly predictable signal
// (a tone, DC) nor below digital silence. Needs localDeviations first.
float robustDeviation(AdaptiveClicksState& s, float level) {
  const int blocks = std::max(1, kClickWindow / s.acBlockSize);
  float* m = s.acMagnitudes;
  std::memcpy(m, s.acBlockDeviation, sizeof(float) * blocks);
  std::nth_element(m, m + blocks / 2, m + blocks);
  return std::max({m[blocks / 2], kSmallestRelativeDeviation * level, kSmallestDeviation});
}

// Least-squares AR interpolation of seg[first..last] from the order samples
// on either side: (Toeplitz of b's autocorrelation) x = -(b-weighted known part).
void interpolateRun(AdaptiveClicksState& s, int first, int last) {
  const int m = last - first + 1;
  const double* b = s.acCoefficients;
  const float* x = s.acSegment;
  double rb[kClickOrder + 1];
  for (int d = 0; d <= kClickOrder; ++d) {
    double sum = 0.0;
    for (int j = 0; j + d <= kClickOrder; ++j) sum += b[j] * b[j + d];
    rb[d] = sum;
  }
  // Known part of every residual that involves an unknown: n = first .. last + order.
  for (int n = 0; n < m + kClickOrder; ++n) {
    const int at = first + n;
    double sum = 0.0;
    for (int j = 0; j <= kClickOrder; ++j) {
      const int k = at - j;
      if (k < first || k > last) sum += b[j] * x[k];
    }
    s.acKnown[n] = sum;
  }
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j <= kClickOrder; ++j) sum += b[j] * s.acKnown[i + j];
    s.acSolution[i] = -sum;
  }
  // Banded Cholesky: band[i][d] = L(i, i - d).
  auto& band = s.acBand;
  for (int i = 0; i < m; ++i) {
    const int width = std::min(i, kClickOrder);
    for (int d = width; d >= 0; --d) {
      const int jrow = i - d;
      double sum = rb[d] + (d == 0 ? 1e-9 * rb[0] : 0.0);
      const int shared = std::min(jrow, kClickOrder) ;
      for (int k = 1; k <= shared && k + d <= kClickOrder; ++k) sum -= band[i][d + k] * band[jrow][k];
      if (d == 0) {
        band[i][0] = std::sqrt(std::max(sum, 1e-30));
      } else {
        band[i][d] = sum / band[jrow][0];
      }
    }
  }
  double* y = s.acSolution;
  for (int i = 0; i < m; ++i) {  // L y = rhs
    double sum = y[i];
    for (int d = 1; d <= std::min(i, kClickOrder); ++d) sum -= band[i][d] * y[i - d];
    y[i] = sum / band[i][0];
  }
  for (int i = m - 1; i >= 0; --i) {  // L^T x = y
    double sum = y[i];
    for (int d = 1; d <= kClickOrder && i + d < m; ++d) sum -= band[i + d][d] * y[i + d];
    y[i] = sum / band[i][0];
  }
  for (int i = 0; i < m; ++i) s.acSegment[first + i] = static_cast<float>(y[i]);
}

// The local deviation of each block of the window (1.4826 * median |e| over
// about 3 ms), so that busy passages such as voiced speech, whose prediction
// error comes in pulses, need a larger residual than quiet ones.
void localDeviations(AdaptiveClicksState& s) {
  float* m = s.acMagnitudes;
  const int size = s.acBlockSize;
  for (int b = 0; b < kClickWindow / size; ++b) {
    float* block = m + b * size;
    for (int i = 0; i < size; ++i) block[i] = std::fabs(s.acResidual[kClickLookBack + b * size + i]);
    std::nth_element(block, block + size / 2, block + size);
    s.acBlockDeviation[b] = kDeviationScale * block[size / 2];
  }
}

// The flag limit at segment index i: k times the larger of the window's
// deviation and the local one around i (its block and the two beside it).
inline float limitAt(const AdaptiveClicksState& s, int i, float windowLimit, float k) {
  const int blocks = std::max(1, kClickWindow / s.acBlockSize);
  const int b = std::clamp((i - kClickLookBack) / s.acBlockSize, 0, blocks - 1);
  float local = s.acBlockDeviation[b];
  if (b > 0) local = std::max(local, s.acBlockDeviation[b - 1]);
  if (b + 1 < blocks) local = std::max(local, s.acBlockDeviation[b + 1]);
  return std::max(windowLimit, kLocalWeight * k * local);
}

// The flagged run that starts at `start`: flags closer than the merge gap
// belong to it. Returns its last flag.
int runEnd(const AdaptiveClicksState& s, int start, float limit) {
  int last = start;
  const int end = kClickSegment - kClickOrder;
  for (int i = start + 1; i < end && i - last <= kMergeGap; ++i) {
    if (std::fabs(s.acResidual[i]) > limit) last = i;
  }
  return last;
}

// Flags, merges and repairs the runs that start in the window. A run too long
// to be a click is left whole, also where it goes on into the next window.
void examineWindow(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin, int longest) {
  autocorrelate(s.acMagnitudes, kClickWindow, s.acAutocorrelation);
  fitErrorFilter(s);
  computeResidual(s, kClickOrder, kClickSegment);
  if (origin < kClickOrder) residualAtTheStart(s, origin);
  const float k = s.acThreshold.load(std::memory_order_relaxed);
  localDeviations(s);
  const float windowLimit = k * robustDeviation(s, signalLevel(s));
  const int windowEnd = kClickLookBack + kClickWindow;
  for (int i = kClickLookBack; i < windowEnd; ++i) {
    const float limit = limitAt(s, i, windowLimit, k);
    if (!(std::fabs(s.acResidual[i]) > limit)) continue;
    const int last = runEnd(s, i, limit);
    const int first = std::max(kClickLookBack, i - kWidenBefore);
    const int end = last + kWidenAfter;
    if (end - first + 1 > longest || origin + i <= ch.skipUntil) {
      ch.skipUntil = origin + last + kLongRunMargin;
      i = last;
      continue;
    }
    interpolateRun(s, first, end);
    computeResidual(s, end + 1, std::min(end + 1 + kClickOrder, kClickSegment));
    if (origin < kClickOrder) residualAtTheStart(s, origin);
    ++s.acRepairs;
    if (s.acLog) {
      const auto channel = static_cast<int32_t>(&ch - s.acChannel);
      recordRepair(*s.acLog, RepairEvent{s.acLogOffset + origin + first, end - first + 1, channel});
    }
    i = end;
  }
}

void analyse(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t windowStart, int longest) {
  // Before the stream's first sample the segment holds the stream mirrored
  // about it, so that the start itself is no step from silence.
  const int64_t origin = windowStart - kClickLookBack;
  for (int i = 0; i < kClickSegment; ++i) {
    const int64_t at = origin + i;
    s.acSegment[i] = ch.ring[(at < 0 ? -at : at) & kMask];
  }
  for (int i = 0; i < kClickWindow; ++i) {
    s.acMagnitudes[i] = s.acSegment[kClickLookBack + i] * s.acHann[i];
  }
  examineWindow(s, ch, origin, longest);
  for (int i = kClickLookBack; i < kClickSegment; ++i) {
    if (origin + i >= 0) ch.ring[(origin + i) & kMask] = s.acSegment[i];
  }
}

}  // namespace

void adaptiveClicksInit(AdaptiveClicksState& s) {
  const double pi = std::acos(-1.0);
  for (int n = 0; n < kClickWindow; ++n) {
    s.acHann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * (n + 0.5) / kClickWindow));
  }
  adaptiveClicksReset(s);
}

void adaptiveClicksReset(AdaptiveClicksState& s) {
  s.acPosition = 0;
  s.acRepairs = 0;
  for (AdaptiveClicksChannel& ch : s.acChannel) {
    std::memset(ch.ring, 0, sizeof ch.ring);
    ch.skipUntil = -1;
  }
}

void adaptiveClicksSetThreshold(AdaptiveClicksState& s, double deviations) {
  s.acThreshold.store(static_cast<float>(deviations), std::memory_order_relaxed);
}

void adaptiveClicksProcess(AdaptiveClicksState& s, int32_t rate, const float* in, float* out,
                           int channels, int32_t frames) {
  const int longest = std::clamp(static_cast<int>(kRunSeconds * rate), 1, kClickMaxRun);
  // The local blocks: the power of two nearest 3 ms, 128 to 512 samples.
  int size = kClickMinBlock;
  while (size < kClickMaxBlock && size * 1.5 < kLocalSeconds * rate) size *= 2;
  s.acBlockSize = size;
  for (int32_t f = 0; f < frames; ++f) {
    const int64_t pos = s.acPosition;
    for (int c = 0; c < channels; ++c) {
      AdaptiveClicksChannel& ch = s.acChannel[c];
      out[f * channels + c] = ch.ring[(pos - kClickLatency) & kMask];
      ch.ring[pos & kMask] = in[f * channels + c];
    }
    s.acPosition = pos + 1;
    if (s.acPosition % kClickWindow != 0) continue;
    // The window [pos + 1 - latency, + 2048) is examined just before its
    // first sample is read.
    for (int c = 0; c < channels; ++c) analyse(s, s.acChannel[c], s.acPosition - kClickLatency, longest);
  }
}

}  // namespace quellix
