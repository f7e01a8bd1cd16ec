#include "engine/adaptive_clicks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix {

namespace {

constexpr double kLocalSeconds = 0.003;  // span of a local deviation
constexpr float kLocalWeight = 0.7f;     // weight of the local deviation against the window's
constexpr int kMergeGap = 32;            // flags at most this far apart form one run
constexpr int kLongRunMargin = 2 * kClickOrder;  // flags this close after a run too long belong to it
constexpr int kWidenBefore = 2;          // samples added before a run (a click's onset may be small)
constexpr int kWidenAfter = 2;           // samples added after a run
constexpr float kBackwardFactor = 0.5f;  // share of the limit the backward residual must pass
constexpr double kRefitShare = 0.001;    // repairs taking out this share of the window's energy refit it
constexpr double kRefitAgainShare = 0.01;  // and this share after the second fit, once more
constexpr int kFits = 3;                 // fits of one window at the most
constexpr float kPlausibleRise = 1.25f;   // an interpolation may rise this far above the peak around it
constexpr double kRunSeconds = 0.010;    // longest repair in time
constexpr float kDeviationScale = 1.4826f;  // median |e| to a Gaussian's deviation
constexpr float kSmallestDeviation = 1e-6f;  // below this a window counts as silent
constexpr float kSmallestRelativeDeviation = 1e-4f;  // -80 dB of the window's level
constexpr double kWhiteNoiseCorrection = 1e-6;  // relative ridge on r0: keeps the fit stable
constexpr int kMask = kClickRingSize - 1;
constexpr int kResidualStep = 64;      // residual computed ahead of the scan, in samples
constexpr double kHannPower = 0.375;   // mean of the squared Hann window
constexpr int32_t kMedianResolution = 1 << 16;  // in float bit patterns: 2^-7 relative
constexpr int kMedianOctaves = 8;  // the median is searched within 8 octaves below its bound

using Four = float __attribute__((vector_size(16)));

inline Four load4(const float* p) {
  Four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline double sum4(Four v) { return static_cast<double>(v[0]) + v[1] + v[2] + v[3]; }

// r[j] = sum x[n] x[n + j] for j = 0..order, four lags at once (independent
// sums, so the loop is not held up by the adder's latency). x holds n
// samples followed by at least order + 3 zeros.
void autocorrelate(const float* x, int n, double* r) {
  for (int j = 0; j <= kClickOrder; j += 4) {
    Four a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    for (int i = 0; i + 4 <= n; i += 4) {
      const Four v = load4(x + i);
      a0 += v * load4(x + i + j);
      a1 += v * load4(x + i + j + 1);
      a2 += v * load4(x + i + j + 2);
      a3 += v * load4(x + i + j + 3);
    }
    const double sums[4] = {sum4(a0), sum4(a1), sum4(a2), sum4(a3)};
    for (int d = 0; d < 4 && j + d <= kClickOrder; ++d) r[j + d] = sums[d];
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

// e[i] = sum_j b_j seg[i - j] for i in [from, to): sixteen outputs at a time,
// the order's taps inside, in four independent sums.
void computeResidual(AdaptiveClicksState& s, int from, int to) {
  float* e = s.acResidual;
  const float* x = s.acSegment;
  float b[kClickOrder + 1];
  for (int j = 0; j <= kClickOrder; ++j) b[j] = static_cast<float>(s.acCoefficients[j]);
  int i = from;
  for (; i + 16 <= to; i += 16) {
    Four e0 = load4(x + i), e1 = load4(x + i + 4), e2 = load4(x + i + 8), e3 = load4(x + i + 12);
    for (int j = 1; j <= kClickOrder; ++j) {
      const float* p = x + i - j;
      const Four bj = {b[j], b[j], b[j], b[j]};
      e0 += bj * load4(p);
      e1 += bj * load4(p + 4);
      e2 += bj * load4(p + 8);
      e3 += bj * load4(p + 12);
    }
    std::memcpy(e + i, &e0, sizeof e0);
    std::memcpy(e + i + 4, &e1, sizeof e1);
    std::memcpy(e + i + 8, &e2, sizeof e2);
    std::memcpy(e + i + 12, &e3, sizeof e3);
  }
  for (; i < to; ++i) {
    const float* p = x + i;
    float v = p[0];
    for (int j = 1; j <= kClickOrder; ++j) v += b[j] * p[-j];
    e[i] = v;
  }
}

// Brings the residual of [from, to) up to date, and whatever lies between
// the part already computed and `to`.
void refreshResidual(AdaptiveClicksState& s, int from, int to) {
  from = std::min(from, s.acResidualEnd);
  to = std::min(to, kClickSegment);
  if (to <= from) return;
  computeResidual(s, from, to);
  s.acResidualEnd = std::max(s.acResidualEnd, to);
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

// The median of |v[0..n)| (n a multiple of 4) to within 1 % (or 1/256 of
// twice the mean when it is smaller still): a bisection on
// the bit patterns of the magnitudes (ordered as the values are, for
// non-negative floats), each step a branch-free count. Much faster than a
// selection, whose comparisons the processor cannot predict.
float medianMagnitude(const float* v, int n) {
  using Int4 = int32_t __attribute__((vector_size(16)));
  const Int4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  Four total = {0, 0, 0, 0};
  for (int i = 0; i < n; i += 4) {
    Int4 bits;
    std::memcpy(&bits, v + i, sizeof bits);
    bits &= absMask;
    Four magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    total += magnitude;
  }
  // The median is at most twice the mean (Markov); search down to 1/256 of that.
  const float bound = 2.0f * (total[0] + total[1] + total[2] + total[3]) / n;
  int32_t hi, lo;
  std::memcpy(&hi, &bound, sizeof hi);
  lo = std::max(0, hi - kMedianOctaves * (1 << 23));
  const int wanted = n / 2 + 1;  // count at or below the median of an even count's upper half
  while (hi - lo > kMedianResolution) {
    const int32_t mid = lo + (hi - lo) / 2;
    const Int4 limit = {mid, mid, mid, mid};
    Int4 below = {0, 0, 0, 0};
    for (int i = 0; i < n; i += 4) {
      Int4 bits;
      std::memcpy(&bits, v + i, sizeof bits);
      below += (bits & absMask) <= limit;  // -1 where true
    }
    if (-(below[0] + below[1] + below[2] + below[3]) >= wanted) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  float median;
  std::memcpy(&median, &hi, sizeof median);
  return median;
}

// The local deviation of each block of the window (1.4826 * median |e| over
// about 3 ms), so that busy passages such as voiced speech, whose prediction
// error comes in pulses, need a larger residual than quiet ones.
void localDeviations(AdaptiveClicksState& s) {
  const int size = s.acBlockSize;
  for (int b = 0; b < kClickWindow / size; ++b) {
    const float* e = s.acResidual + kClickLookBack + b * size;
    s.acBlockDeviation[b] = kDeviationScale * medianMagnitude(e, size);
  }
}

// The flag limit of each block: k times the larger of the window's deviation
// and the local one (the block's and the two beside it, weighted).
void blockLimits(AdaptiveClicksState& s, float windowLimit, float k) {
  const int blocks = std::max(1, kClickWindow / s.acBlockSize);
  const float* d = s.acBlockDeviation;
  for (int b = 0; b < blocks; ++b) {
    float local = d[b];
    if (b > 0) local = std::max(local, d[b - 1]);
    if (b + 1 < blocks) local = std::max(local, d[b + 1]);
    s.acBlockLimit[b] = std::max(windowLimit, kLocalWeight * k * local);
  }
}

// The first segment index in [from, to) whose residual exceeds `limit`, or to.
int nextFlag(const AdaptiveClicksState& s, int from, int to, float limit) {
  const float* e = s.acResidual;
  for (int i = from; i < to; ++i) {
    if (std::fabs(e[i]) > limit) return i;
  }
  return to;
}

// The flagged run that starts at `start`: flags closer than the merge gap
// belong to it. Returns its last flag.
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

int runEnd(AdaptiveClicksState& s, int start, float limit) {
  int last = start;
  const int end = kClickSegment - kClickOrder;
  for (int i = start + 1; i < end && i - last <= kMergeGap; ++i) {
    if (i >= s.acResidualEnd) refreshResidual(s, i, i + kResidualStep);
    if (std::fabs(s.acResidual[i]) > limit) last = i;
  }
  return last;
}

// The forward residual of a click spreads over the order's samples after it;
// the backward one (the same error filter run against time: e[n] = sum b_j
// x[n + j]) ends with it. The run's damage ends at the last sample in
// [start, last] whose backward residual passes the limit (or at `last` when
// none does).
int damageEnd(const AdaptiveClicksState& s, int start, int last, float limit) {
  const double* b = s.acCoefficients;
  const float* x = s.acSegment;
  const int top = std::min(last, kClickSegment - kClickOrder - 1);
  for (int n = top; n >= start; --n) {
    double e = 0.0;
    for (int j = 0; j <= kClickOrder; ++j) e += b[j] * x[n + j];
    if (std::fabs(e) > limit) return n;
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
  if (origin < kClickOrder) residualAtTheStart(s, origin);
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

// Fits the model to acWindowed and computes the window's residual and limits.
void fitWindow(AdaptiveClicksState& s, int64_t origin) {
  autocorrelate(s.acWindowed, kClickWindow, s.acAutocorrelation);
  fitErrorFilter(s);
  s.acResidualEnd = kClickLookBack;
  refreshResidual(s, kClickLookBack, kClickLookBack + kClickWindow + kResidualStep);
  if (origin < kClickOrder) residualAtTheStart(s, origin);
  const float k = s.acThreshold.load(std::memory_order_relaxed);
  localDeviations(s);
  blockLimits(s, k * robustDeviation(s, signalLevel(s)), k);
}

// Flags, merges and repairs the runs that start in the window. A run starts
// at its first flag and ends where the backward residual last passes (half)
// the limit. A run too long to be a click is left whole, also where it goes
// on into the next window.
void repairWindow(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin, int longest) {
  s.acRunCount = 0;
  s.acChange = 0.0;
  const int windowEnd = kClickLookBack + kClickWindow;
  const int size = s.acBlockSize;
  for (int i = kClickLookBack; i < windowEnd;) {
    const int block = (i - kClickLookBack) / size;
    const float limit = s.acBlockLimit[block];
    const int blockEnd = kClickLookBack + (block + 1) * size;
    i = nextFlag(s, i, blockEnd, limit);
    if (i == blockEnd) continue;
    const int last = damageEnd(s, i, runEnd(s, i, limit), kBackwardFactor * limit);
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

void windowFromSegment(AdaptiveClicksState& s) {
  for (int i = 0; i < kClickWindow; ++i) {
    s.acWindowed[i] = s.acSegment[kClickLookBack + i] * s.acHann[i];
  }
}

// Clicks bias the model fitted over them: where the first pass took out more
// than a small share of the window's energy, the model is fitted again to
// the repaired window and the samples as they came are examined afresh with
// it; where that pass still took out much, once more (Godsill and Rayner's
// iterated detection and interpolation, stopped early).
void examineWindow(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t origin, int longest) {
  const int64_t skipUntil = ch.skipUntil;
  windowFromSegment(s);
  fitWindow(s, origin);
  repairWindow(s, ch, origin, longest);
  const double energy = s.acAutocorrelation[0] / kHannPower;
  double share = kRefitShare;
  for (int fit = 2; fit <= kFits && s.acRunCount > 0 && s.acChange >= share * energy; ++fit) {
    windowFromSegment(s);
    copyFromRing(s.acSegment, ch.ring, origin, kClickSegment);
    ch.skipUntil = skipUntil;
    fitWindow(s, origin);
    repairWindow(s, ch, origin, longest);
    share = kRefitAgainShare;
  }
  recordRuns(s, ch, origin);
}

void analyse(AdaptiveClicksState& s, AdaptiveClicksChannel& ch, int64_t windowStart, int longest) {
  const int64_t origin = windowStart - kClickLookBack;
  copyFromRing(s.acSegment, ch.ring, origin, kClickSegment);
  examineWindow(s, ch, origin, longest);
  const int64_t from = std::max<int64_t>(origin + kClickLookBack, 0);
  copyToRing(ch.ring, s.acSegment + (from - origin), from, kClickSegment - static_cast<int>(from - origin));
}

}  // namespace

void adaptiveClicksInit(AdaptiveClicksState& s) {
  const double pi = std::acos(-1.0);
  for (int n = 0; n < kClickWindow; ++n) {
    s.acHann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * (n + 0.5) / kClickWindow));
  }
  std::fill(std::begin(s.acWindowed), std::end(s.acWindowed), 0.0f);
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
