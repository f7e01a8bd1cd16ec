#include "engine/adaptive_clicks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/vector_variants.h"

namespace quellix {

namespace {

constexpr double kLocalSeconds = 0.003;  // span of a local deviation
constexpr float kLocalWeight = 0.7f;     // weight of the local deviation against the window's
constexpr float kLinkedShare = 0.5f;    // share of the limit a click the other channel had must pass
constexpr int kMergeGap = 32;            // flags at most this far apart form one run
constexpr int kLongRunMargin = 2 * kClickOrder;  // flags this close after a run too long belong to it
constexpr int kWidenBefore = 2;          // samples added before a run (a click's onset may be small)
constexpr int kWidenAfter = 2;           // samples added after a run
constexpr float kBackwardFactor = 0.5f;  // share of the limit the backward residual must pass
constexpr double kRefitAgainShare = 0.001;  // repairs of the second fit taking out this share of the
                                            // window's energy fit it a third time
constexpr int kFits = 3;                 // fits of one window at the most
constexpr float kPlausibleRise = 1.25f;   // an interpolation may rise this far above the peak around it
constexpr double kRunSeconds = 0.010;    // longest repair in time
constexpr float kDeviationScale = 1.4826f;  // median |e| to a Gaussian's deviation
constexpr float kSmallestDeviation = 1e-6f;  // below this a window counts as silent
constexpr float kSmallestRelativeDeviation = 1e-4f;  // -80 dB of the window's level
constexpr double kWhiteNoiseCorrection = 1e-6;  // relative ridge on r0: keeps the fit stable
constexpr int kMask = kClickRingSize - 1;
constexpr double kHannPower = 0.375;   // mean of the squared Hann window
constexpr int32_t kMedianResolution = 1 << 18;  // in float bit patterns: 2^-5 relative
constexpr int kMedianOctaves = 8;  // the median is searched within 8 octaves below its bound

// The vectors never cross a call that is not inlined into a version, so the
// ABI for passing them (which differs with AVX-512) does not matter here.
#pragma GCC diagnostic ignored "-Wpsabi"

// Sixteen lanes: one AVX-512 register, two AVX2 or four SSE ones (see
// vector_variants.h); each lane's arithmetic is the same in every version.
constexpr int kLanes = 16;
using Lanes = float __attribute__((vector_size(4 * kLanes)));
using IntLanes = int32_t __attribute__((vector_size(4 * kLanes)));

inline Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storeLanes(float* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

inline Lanes broadcast(float v) { return Lanes{} + v; }

using Lanes8 = float __attribute__((vector_size(32)));
using Lanes4 = float __attribute__((vector_size(16)));
using IntLanes8 = int32_t __attribute__((vector_size(32)));
using IntLanes4 = int32_t __attribute__((vector_size(16)));

// The lanes summed by folding halves onto each other, the last four in
// double: a fixed order, so every version rounds alike.
inline double sumLanes(const Lanes& v) {
  const Lanes8 h = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                   __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const Lanes4 q = __builtin_shufflevector(h, h, 0, 1, 2, 3) + __builtin_shufflevector(h, h, 4, 5, 6, 7);
  return (static_cast<double>(q[0]) + q[2]) + (static_cast<double>(q[1]) + q[3]);
}

inline int32_t largestLane(const IntLanes& v) {
  const IntLanes8 a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
  const IntLanes8 b = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const IntLanes8 h = a > b ? a : b;
  const IntLanes4 c = __builtin_shufflevector(h, h, 0, 1, 2, 3), d = __builtin_shufflevector(h, h, 4, 5, 6, 7);
  const IntLanes4 q = c > d ? c : d;
  return std::max(std::max(q[0], q[1]), std::max(q[2], q[3]));
}

inline int32_t sumIntLanes(const IntLanes& v) {
  const IntLanes8 h = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                      __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const IntLanes4 q = __builtin_shufflevector(h, h, 0, 1, 2, 3) + __builtin_shufflevector(h, h, 4, 5, 6, 7);
  return (q[0] + q[2]) + (q[1] + q[3]);
}

// r[j .. j + 3] = sum x[n] x[n + j + d]: one x load for four lags, four
// independent sums so the adder's latency is hidden.
void fourLags(const float* x, int n, int j, double* r) {
  Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
  for (int i = 0; i < n; i += kLanes) {
    const Lanes v = loadLanes(x + i);
    a0 += v * loadLanes(x + i + j);
    a1 += v * loadLanes(x + i + j + 1);
    a2 += v * loadLanes(x + i + j + 2);
    a3 += v * loadLanes(x + i + j + 3);
  }
  r[j] = sumLanes(a0);
  r[j + 1] = sumLanes(a1);
  r[j + 2] = sumLanes(a2);
  r[j + 3] = sumLanes(a3);
}

double oneLag(const float* x, int n, int j) {
  Lanes a = {};
  for (int i = 0; i < n; i += kLanes) a += loadLanes(x + i) * loadLanes(x + i + j);
  return sumLanes(a);
}

// r[j] = sum x[n] x[n + j] for j = 0..order. x holds n samples (a multiple
// of the lanes) followed by at least order + kLanes zeros.
void autocorrelate(const float* x, int n, double* r) {
  int j = 0;
  for (; j + 4 <= kClickOrder + 1; j += 4) fourLags(x, n, j, r);
  for (; j <= kClickOrder; ++j) r[j] = oneLag(x, n, j);
}

// Levinson-Durbin: the error filter b (b0 = 1) of the autocorrelation r.
// A silent or degenerate window gives b = (1, 0, ...): the residual is the signal.
void fitErrorFilter(AdaptiveClicksState& s) {
  const double* r = s.acAutocorrelation;
  double* b = s.acCoefficients;
  std::fill(b, b + kClickOrder + 1, 0.0);
  b[0] = 1.0;
  double error = r[0] * (1.0 + kWhiteNoiseCorrection);
  if (!(error > 1e-30)) return;
  for (int m = 1; m <= kClickOrder; ++m) {
    double a0 = r[m], a1 = 0.0, a2 = 0.0, a3 = 0.0;  // four sums: the adder's latency is hidden
    int j = 1;
    for (; j + 3 < m; j += 4) {
      a0 += b[j] * r[m - j];
      a1 += b[j + 1] * r[m - j - 1];
      a2 += b[j + 2] * r[m - j - 2];
      a3 += b[j + 3] * r[m - j - 3];
    }
    for (; j < m; ++j) a0 += b[j] * r[m - j];
    const double k = -((a0 + a1) + (a2 + a3)) / error;
    for (j = 1; 2 * j < m; ++j) {  // b[j] and b[m - j] from each other, in place
      const double low = b[j], high = b[m - j];
      b[j] = low + k * high;
      b[m - j] = high + k * low;
    }
    if (m % 2 == 0) b[m / 2] += k * b[m / 2];
    b[m] = k;
    error *= 1.0 - k * k;
    if (!(error > 0.0)) break;
  }
}

// e[i] = sum_j b_j seg[i - j] for i in [from, to): 64 outputs at a time in
// four independent sums, the order's taps inside; the rest one at a time with
// the same operations in the same order.
void computeResidual(AdaptiveClicksState& s, int from, int to) {
  constexpr int kStep = 4 * kLanes;
  float* e = s.acResidual;
  const float* x = s.acSegment;
  float b[kClickOrder + 1];
  for (int j = 0; j <= kClickOrder; ++j) b[j] = static_cast<float>(s.acCoefficients[j]);
  int i = from;
  for (; i + kStep <= to; i += kStep) {
    const float* p = x + i;
    Lanes e0 = loadLanes(p), e1 = loadLanes(p + kLanes), e2 = loadLanes(p + 2 * kLanes),
          e3 = loadLanes(p + 3 * kLanes);
    for (int j = 1; j <= kClickOrder; ++j) {
      const Lanes bj = broadcast(b[j]);
      e0 += bj * loadLanes(p - j);
      e1 += bj * loadLanes(p - j + kLanes);
      e2 += bj * loadLanes(p - j + 2 * kLanes);
      e3 += bj * loadLanes(p - j + 3 * kLanes);
    }
    storeLanes(e + i, e0);
    storeLanes(e + i + kLanes, e1);
    storeLanes(e + i + 2 * kLanes, e2);
    storeLanes(e + i + 3 * kLanes, e3);
  }
  for (; i < to; ++i) {
    const float* p = x + i;
    float v = p[0];
    for (int j = 1; j <= kClickOrder; ++j) v += b[j] * p[-j];
    e[i] = v;
  }
}

// Brings the residual of [from, to) up to date after a change of the samples.
void refreshResidual(AdaptiveClicksState& s, int from, int to) {
  to = std::min(to, kClickSegment);
  if (to > from) computeResidual(s, from, to);
  s.acRefreshedEnd = std::max(s.acRefreshedEnd, to);
}

// RMS of the window's samples, from the Hann-windowed energy r0 (the mean of
// the squared window is 3/8).
float signalLevel(const AdaptiveClicksState& s) {
  return static_cast<float>(std::sqrt(s.acAutocorrelation[0] / (kHannPower * kClickWindow)));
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

// The median of |v[0..n)| (n a multiple of the lanes), and their peak in
// *peak, to within 3 %, well
// inside the spread of a median of a few hundred samples (or 1/256 of twice
// the mean when it is smaller still): a bisection on
// the bit patterns of the magnitudes (ordered as the values are, for
// non-negative floats), each step a branch-free count. Much faster than a
// selection, whose comparisons the processor cannot predict.
float medianMagnitude(const float* v, int n, float* peak) {
  const IntLanes absMask = IntLanes{} + 0x7fffffff;
  Lanes total = {};
  IntLanes largest = {};
  for (int i = 0; i < n; i += kLanes) {
    IntLanes bits;
    std::memcpy(&bits, v + i, sizeof bits);
    bits &= absMask;
    largest = bits > largest ? bits : largest;
    Lanes magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    total += magnitude;
  }
  const int32_t largestBits = largestLane(largest);
  std::memcpy(peak, &largestBits, sizeof *peak);
  // The median is at most twice the mean (Markov); search down to 1/256 of that.
  const float bound = static_cast<float>(2.0 * sumLanes(total) / n);
  int32_t hi, lo;
  std::memcpy(&hi, &bound, sizeof hi);
  lo = std::max(0, hi - kMedianOctaves * (1 << 23));
  const int wanted = n / 2 + 1;  // count at or below the median of an even count's upper half
  while (hi - lo > kMedianResolution) {
    const int32_t mid = lo + (hi - lo) / 2;
    const IntLanes limit = IntLanes{} + mid;
    IntLanes below = {};
    for (int i = 0; i < n; i += kLanes) {
      IntLanes bits;
      std::memcpy(&bits, v + i, sizeof bits);
      below += (bits & absMask) <= limit;  // -1 where true
    }
    if (-sumIntLanes(below) >= wanted) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  float median;
  std::memcpy(&median, &hi, sizeof median);
  return median;
}

// The local deviation of blocks of the window and after it (1.4826 * median |e| over
// about 3 ms), so that busy passages such as voiced speech, whose prediction
// error comes in pulses, need a larger residual than quiet ones.
// The blocks go on over the look-ahead, where runs that start in the window
// may end (the last block ends with the scanned part, overlapping the one before).
int blockCount(const AdaptiveClicksState& s) { return (kClickScanned + s.acBlockSize - 1) / s.acBlockSize; }

int blockOf(const AdaptiveClicksState& s, int i) {
  return std::min((i - kClickLookBack) / s.acBlockSize, blockCount(s) - 1);
}

// Blocks [from, to) of the local deviations.
void localDeviations(AdaptiveClicksState& s, int from, int to) {
  const int size = s.acBlockSize;
  for (int b = from; b < to; ++b) {
    const int first = std::min(kClickLookBack + b * size, kClickLookBack + kClickScanned - size);
    s.acBlockDeviation[b] = kDeviationScale * medianMagnitude(s.acResidual + first, size, &s.acBlockPeak[b]);
  }
}

// The flag limit of blocks [from, to): k times the larger of the window's
// deviation and the local one (the block's and the two beside it among the
// first `known` blocks, weighted).
void blockLimits(AdaptiveClicksState& s, int from, int to, int known) {
  const float* d = s.acBlockDeviation;
  const float k = s.acK;
  for (int b = from; b < to; ++b) {
    float local = d[b];
    if (b > 0) local = std::max(local, d[b - 1]);
    if (b + 1 < known) local = std::max(local, d[b + 1]);
    s.acBlockLimit[b] = std::max(k * s.acDeviation, kLocalWeight * k * local);
  }
}

// The residual and limits of the look-ahead, where a run that starts in the
// window may go on; computed the first time a run reaches it. The first block
// after the window is known already (the window's last block looks at it).
void scanLookAhead(AdaptiveClicksState& s) {
  const int windowBlocks = kClickWindow / s.acBlockSize;
  computeResidual(s, kClickLookBack + (windowBlocks + 1) * s.acBlockSize, kClickSegment);
  localDeviations(s, windowBlocks + 1, blockCount(s));
  blockLimits(s, windowBlocks, blockCount(s), blockCount(s));
  s.acScannedEnd = kClickLookBack + kClickScanned;
}

// The first segment index in [from, to) whose residual exceeds `limit`, or to.
int nextFlag(const AdaptiveClicksState& s, int from, int to, float limit) {
  constexpr int kStep = 4 * kLanes;
  const float* e = s.acResidual;
  const IntLanes absMask = IntLanes{} + 0x7fffffff;
  // The magnitudes' bit patterns order as the magnitudes do: four lanes'
  // worth under the limit are passed over at once.
  int32_t limitBits;
  std::memcpy(&limitBits, &limit, sizeof limitBits);
  const IntLanes over = IntLanes{} + limitBits;
  int i = from;
  for (; i + kStep <= to; i += kStep) {
    IntLanes b0, b1, b2, b3;
    std::memcpy(&b0, e + i, sizeof b0);
    std::memcpy(&b1, e + i + kLanes, sizeof b1);
    std::memcpy(&b2, e + i + 2 * kLanes, sizeof b2);
    std::memcpy(&b3, e + i + 3 * kLanes, sizeof b3);
    const IntLanes flags = ((b0 & absMask) > over) | ((b1 & absMask) > over) | ((b2 & absMask) > over) |
                           ((b3 & absMask) > over);
    if (sumIntLanes(flags) != 0) break;  // -1 in each lane with a flag
  }
  for (; i < to; ++i) {
    if (std::fabs(e[i]) > limit) return i;
  }
  return to;
}

// dst[i] = the stream's sample origin + i from the ring. Before the stream's
// first sample the stream is mirrored about it, so that the start itself is
// no step from silence.
void copyFromRing(float* dst, const float* ring, int64_t origin, int count) {
  int i = 0;
  for (; i < count && origin + i < 0; ++i) dst[i] = ring[(-(origin + i)) & kMask];
  while (i < count) {
    const int at = static_cast<int>((origin + i) & kMask);
    const int piece = std::min(count - i, kClickRingSize - at);
    std::memcpy(dst + i, ring + at, sizeof(float) * piece);
    i += piece;
  }
}

// The stream's samples from .. from + count - 1 (from >= 0) into the ring.
void copyToRing(float* ring, const float* src, int64_t from, int count) {
  int i = 0;
  while (i < count) {
    const int at = static_cast<int>((from + i) & kMask);
    const int piece = std::min(count - i, kClickRingSize - at);
    std::memcpy(ring + at, src + i, sizeof(float) * piece);
    i += piece;
  }
}

// The flagged run that starts at `start`: flags (each against its block's
// limit) closer than the merge gap belong to it. Returns its last flag.
int runEnd(AdaptiveClicksState& s, int start) {
  int last = start;
  const int end = kClickLookBack + kClickScanned;
  for (int i = start + 1; i < end && i - last <= kMergeGap; ++i) {
    if (i == s.acScannedEnd) scanLookAhead(s);
    if (std::fabs(s.acResidual[i]) > s.acBlockLimit[blockOf(s, i)]) last = i;
  }
  return last;
}

// The forward residual of a click spreads over the order's samples after it;
// the backward one (the same error filter run against time: e[n] = sum b_j
// x[n + j]) ends with it. The run's damage ends at the last sample in
// [start, last] whose backward residual passes its share of the limit (or at
// `last` when none does).
int damageEnd(const AdaptiveClicksState& s, int start, int last) {
  const double* b = s.acCoefficients;
  const float* x = s.acSegment;
  const int top = std::min(last, kClickSegment - kClickOrder - 1);
  for (int n = top; n >= start; --n) {
    double e = 0.0;
    for (int j = 0; j <= kClickOrder; ++j) e += b[j] * x[n + j];
    if (std::fabs(e) > kBackwardFactor * s.acBlockLimit[blockOf(s, n)]) return n;
  }
  return last;
}

// A click's onset may be too small to pass the limit: a run starts
// kWidenBefore samples before its first flag, except where that flag is on
// digital silence (the material stopping, where nothing before it is damaged).
int damageStart(const AdaptiveClicksState& s, int flag) {
  if (s.acSegment[flag] == 0.0f) return flag;
  return std::max(kClickLookBack, flag - kWidenBefore);
}

// The largest magnitude of seg[first..end].
float peakOf(const float* x, int first, int end) {
  float peak = 0.0f;
  for (int i = first; i <= end; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

// Replaces seg[first..end] by its interpolation and brings the residual after
// it up to date; the run is noted in acRuns. An interpolation that rises
// well above everything around it (the run's own samples and an order's
// worth either side) has extrapolated from damage left outside the run, or
// from a model that does not fit there: the run is left as it was.
void repairRun(AdaptiveClicksState& s, int64_t origin, int first, int end) {
  float* x = s.acSegment;
  const int count = end - first + 1;
  const int lo = std::max(kClickLookBack, first - kClickOrder);
  const int hi = std::min(kClickSegment - 1, end + kClickOrder);
  const float around = std::max({peakOf(x, lo, first - 1), peakOf(x, end + 1, hi), peakOf(x, first, end)});
  std::memcpy(s.acSaved, x + first, sizeof(float) * count);
  interpolateRun(s, first, end);
  if (peakOf(x, first, end) > kPlausibleRise * around) {
    std::memcpy(x + first, s.acSaved, sizeof(float) * count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const double d = static_cast<double>(x[first + i]) - s.acSaved[i];
    s.acChange += d * d;
  }
  refreshResidual(s, end + 1, end + 1 + kClickOrder);
  if (origin < kClickOrder) {
    residualAtTheStart(s, origin);
    s.acRefreshedEnd = kClickSegment;
  }
  s.acRuns[s.acRunCount++] = AdaptiveClicksRun{first, count};
}

// Counts the window's repairs and records them in the log.
void recordRuns(AdaptiveClicksState& s, const AdaptiveClicksChannel& ch, int64_t origin) {
  s.acRepairs += s.acRunCount;
  if (!s.acLog) return;
  const auto channel = static_cast<int32_t>(&ch - s.acChannel);
  for (int r = 0; r < s.acRunCount; ++r) {
    const AdaptiveClicksRun& run = s.acRuns[r];
    recordRepair(*s.acLog, RepairEvent{s.acLogOffset + origin + run.first, run.length, channel});
  }
}

// Fits the model to acWindowed and computes the window's residual and
// limits (and those of the block after it).
void fitWindow(AdaptiveClicksState& s, int64_t origin) {
  autocorrelate(s.acWindowed, kClickWindow, s.acAutocorrelation);
  fitErrorFilter(s);
  const int windowBlocks = kClickWindow / s.acBlockSize;
  computeResidual(s, kClickLookBack, kClickLookBack + (windowBlocks + 1) * s.acBlockSize);
  if (origin < kClickOrder) residualAtTheStart(s, origin);
  s.acK = s.acThreshold.load(std::memory_order_relaxed);
  localDeviations(s, 0, windowBlocks + 1);
  s.acDeviation = robustDeviation(s, signalLevel(s));
  blockLimits(s, 0, windowBlocks + 1, windowBlocks + 1);
  s.acScannedEnd = kClickLookBack + kClickWindow;
}

// Flags, merges and repairs the runs that start in the window. A run starts
// at its first flag and ends where the backward residual last passes (half)
// the limit. A run too long to be a click is left whole, also where it goes
// on into the next window.
void repairWindow(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin, int longest) {
  s.acRunCount = 0;
  s.acChange = 0.0;
  s.acRefreshedEnd = 0;
  const int windowEnd = kClickLookBack + kClickWindow;
  const int size = s.acBlockSize;
  for (int i = kClickLookBack; i < windowEnd;) {
    const int block = (i - kClickLookBack) / size;
    const float limit = s.acBlockLimit[block];
    const int blockEnd = kClickLookBack + (block + 1) * size;
    // A block whose residual, as its deviation was taken, peaks under the
    // limit has no flag, unless a repair has changed its residual since.
    const bool untouched = i == blockEnd - size && i >= s.acRefreshedEnd;
    i = untouched && s.acBlockPeak[block] <= limit ? blockEnd : nextFlag(s, i, blockEnd, limit);
    if (i == blockEnd) continue;
    const int last = damageEnd(s, i, runEnd(s, i));
    const int first = damageStart(s, i);
    const int end = last + kWidenAfter;
    if (end - first + 1 > longest || origin + i <= ch.skipUntil) {
      ch.skipUntil = origin + last + kLongRunMargin;
      i = last + 1;
      continue;
    }
    repairRun(s, origin, first, end);
    i = end + 1;
  }
}

// The model and the window's limits, for the other channel's repairs.
void keepModel(const AdaptiveClicksState& s, AdaptiveClicksChannel& ch) {
  std::copy(std::begin(s.acCoefficients), std::end(s.acCoefficients), ch.model);
  std::copy(s.acBlockLimit, s.acBlockLimit + kClickWindow / s.acBlockSize, ch.limit);
}

void windowFromSegment(AdaptiveClicksState& s) {
  for (int i = 0; i < kClickWindow; ++i) {
    s.acWindowed[i] = s.acSegment[kClickLookBack + i] * s.acHann[i];
  }
}

// Clicks bias the model fitted over them, even small ones under loud
// material: where the first pass repaired anything, the model is fitted
// again to the repaired window and the samples as they came are examined
// afresh with it; where that pass still took out much, once more (Godsill and
// Rayner's iterated detection and interpolation, stopped early). A fit whose
// residual deviates more than the one before is no better model (a repair
// that went wrong misled it): its pass is dropped and the previous one kept.
void examineWindow(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin, int longest) {
  const int64_t skipUntil = ch.skipUntil;
  windowFromSegment(s);
  fitWindow(s, origin);
  repairWindow(s, ch, origin, longest);
  keepModel(s, ch);
  const double energy = s.acAutocorrelation[0] / kHannPower;
  for (int fit = 2; fit <= kFits && s.acRunCount > 0; ++fit) {
    if (fit > 2 && s.acChange < kRefitAgainShare * energy) break;
    windowFromSegment(s);
    std::memcpy(s.acKept, s.acSegment, sizeof s.acKept);
    const int64_t keptSkip = ch.skipUntil;
    const float keptDeviation = s.acDeviation;
    copyFromRing(s.acSegment, ch.ring, origin, kClickSegment);
    ch.skipUntil = skipUntil;
    fitWindow(s, origin);
    if (s.acDeviation > keptDeviation) {
      std::memcpy(s.acSegment, s.acKept, sizeof s.acKept);
      ch.skipUntil = keptSkip;
      break;
    }
    repairWindow(s, ch, origin, longest);
    keepModel(s, ch);
  }
  recordRuns(s, ch, origin);
}

// The examined segment back into the ring, from the stream's start on.
void segmentToRing(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin) {
  const int64_t from = std::max<int64_t>(origin + kClickLookBack, 0);
  copyToRing(ch.ring, s.acSegment + (from - origin), from, kClickSegment - static_cast<int>(from - origin));
}

void analyse(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t windowStart, int longest) {
  const int64_t origin = windowStart - kClickLookBack;
  copyFromRing(s.acSegment, ch.ring, origin, kClickSegment);
  examineWindow(s, ch, origin, longest);
  ch.runCount = std::min(s.acRunCount, kClickKeptRuns);
  std::copy(s.acRuns, s.acRuns + ch.runCount, ch.runs);
  segmentToRing(s, ch, origin);
}

// Whether `run` overlaps one of the channel's runs.
bool overlapsARun(const AdaptiveClicksChannel& ch, const AdaptiveClicksRun& run) {
  for (int r = 0; r < ch.runCount; ++r) {
    const AdaptiveClicksRun& own = ch.runs[r];
    if (own.first < run.first + run.length && run.first < own.first + own.length) return true;
  }
  return false;
}

// A click of a stereo recording is in both channels, if not always above
// the limit in both: where the other channel repaired a run that this one
// left, the same samples are repaired in this channel (with the model and
// limits its own examination ended with) when their residual passes a share
// of the limit there.
void linkChannel(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, const AdaptiveClicksChannel& other,
                 int64_t windowStart) {
  int hints = 0;
  for (int r = 0; r < other.runCount; ++r) hints += !overlapsARun(ch, other.runs[r]);
  if (hints == 0) return;
  const int64_t origin = windowStart - kClickLookBack;
  copyFromRing(s.acSegment, ch.ring, origin, kClickSegment);
  std::copy(std::begin(ch.model), std::end(ch.model), s.acCoefficients);
  s.acRunCount = 0;
  s.acChange = 0.0;
  for (int r = 0; r < other.runCount; ++r) {
    const AdaptiveClicksRun& run = other.runs[r];
    if (overlapsARun(ch, run)) continue;
    const int end = run.first + run.length - 1;
    computeResidual(s, run.first, end + 1);
    if (origin < kClickOrder) residualAtTheStart(s, origin);
    const float limit = kLinkedShare * ch.limit[blockOf(s, run.first)];
    if (nextFlag(s, run.first, end + 1, limit) <= end) repairRun(s, origin, run.first, end);
  }
  recordRuns(s, ch, origin);
  segmentToRing(s, ch, origin);
}

// n frames of kChannels interleaved channels through their delay lines,
// starting at stream position pos: each output is the ring's sample a latency
// before, then the input goes in. n is at most a window, shorter than the
// latency, so no input overwrites a sample still to be read.
template <int kChannels>
void passThrough(AdaptiveClicksState& s, int64_t pos, const float* in, float* out, int n) {
  for (int k = 0; k < n;) {
    const int at = static_cast<int>((pos - kClickLatency + k) & kMask);
    const int piece = std::min(n - k, kClickRingSize - at);
    for (int i = 0; i < piece; ++i) {
      for (int c = 0; c < kChannels; ++c) out[(k + i) * kChannels + c] = s.acChannel[c].ring[at + i];
    }
    k += piece;
  }
  for (int k = 0; k < n;) {
    const int at = static_cast<int>((pos + k) & kMask);
    const int piece = std::min(n - k, kClickRingSize - at);
    for (int i = 0; i < piece; ++i) {
      for (int c = 0; c < kChannels; ++c) s.acChannel[c].ring[at + i] = in[(k + i) * kChannels + c];
    }
    k += piece;
  }
}

// The window that starts at windowStart, in every channel, and in stereo each
// channel's repairs carried to the other.
QUELLIX_FLATTEN void examineWindows(AdaptiveClicksState& s, int64_t windowStart, int channels, int longest) {
  for (int c = 0; c < channels; ++c) analyse(s, s.acChannel[c], windowStart, longest);
  if (channels == 2) {
    linkChannel(s, s.acChannel[1], s.acChannel[0], windowStart);
    linkChannel(s, s.acChannel[0], s.acChannel[1], windowStart);
  }
}

using WindowKernel = void (*)(AdaptiveClicksState&, int64_t, int, int);

#ifdef QUELLIX_VECTOR_VARIANTS
__attribute__((target("avx512f"))) QUELLIX_FLATTEN void examineWindowsAvx512(AdaptiveClicksState& s,
                                                                             int64_t windowStart, int channels,
                                                                             int longest) {
  examineWindows(s, windowStart, channels, longest);
}
__attribute__((target("avx2"))) QUELLIX_FLATTEN void examineWindowsAvx2(AdaptiveClicksState& s, int64_t windowStart,
                                                                        int channels, int longest) {
  examineWindows(s, windowStart, channels, longest);
}
#endif

WindowKernel chooseWindowKernel() {
#ifdef QUELLIX_VECTOR_VARIANTS
  return widestVersion(&examineWindows, &examineWindowsAvx2, &examineWindowsAvx512);
#else
  return examineWindows;
#endif
}

// The version of examineWindows this processor runs; first called by
// adaptiveClicksInit, so Process only reads the choice.
WindowKernel windowKernel() {
  static const WindowKernel chosen = chooseWindowKernel();
  return chosen;
}

}  // namespace

void adaptiveClicksInit(AdaptiveClicksState& s) {
  const double pi = std::acos(-1.0);
  for (int n = 0; n < kClickWindow; ++n) {
    s.acHann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * (n + 0.5) / kClickWindow));
  }
  std::fill(std::begin(s.acWindowed), std::end(s.acWindowed), 0.0f);
  (void)windowKernel();
  adaptiveClicksReset(s);
}

void adaptiveClicksReset(AdaptiveClicksState& s) {
  s.acPosition = 0;
  s.acRepairs = 0;
  for (AdaptiveClicksChannel& ch : s.acChannel) {
    std::memset(ch.ring, 0, sizeof ch.ring);
    ch.skipUntil = -1;
    ch.runCount = 0;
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
  // Pieces that end at the next window's boundary: the window [position -
  // latency, + 2048) is examined just before its first sample is read.
  for (int32_t f = 0; f < frames;) {
    const int64_t pos = s.acPosition;
    const int n = static_cast<int>(std::min<int64_t>(frames - f, kClickWindow - pos % kClickWindow));
    if (channels == 2) {
      passThrough<2>(s, pos, in + 2 * f, out + 2 * f, n);
    } else {
      passThrough<1>(s, pos, in + f, out + f, n);
    }
    s.acPosition = pos + n;
    f += n;
    if (s.acPosition % kClickWindow != 0) continue;
    windowKernel()(s, s.acPosition - kClickLatency, channels, longest);
  }
}

}  // namespace quellix
