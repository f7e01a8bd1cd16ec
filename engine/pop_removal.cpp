// Pop removal: every sample spends exactly 2048 frames in the delay line; the
// detector examines it halfway, and a repair rewrites samples that have not
// left the line yet with a two-sided linear prediction.

#include <cmath>

#include "engine/processor.h"

namespace quellix {

namespace {

constexpr int32_t kRingMask = kPopRingSize - 1;
constexpr int32_t kExamineDelay = 1024;       // age of the examined sample, in frames
constexpr int32_t kDecisionAge = 32;          // no decision before this many samples after onset
constexpr int32_t kAbandonExtent = 64;        // a run this long is not a click
constexpr int32_t kMinimumPad = 4;
constexpr float kEnergyFloor = 1e-6f;

inline int32_t slot(int32_t i) { return i & kRingMask; }

}  // namespace

bool EstimateBurg(const float* x, int count, int order, float* a, float* f, float* b) {
  for (int i = 0; i < order; ++i) a[i] = 0.0f;  // orders not completed read as zero

  double p0 = 0.0;
  for (int j = 0; j < count; ++j) p0 += static_cast<double>(x[j]) * x[j];
  if (p0 == 0.0) return false;

  // f[j] = x[j], b[j] = x[j + 1] for j = 0 .. count - 2 (zero-based).
  for (int j = 0; j < count - 1; ++j) {
    f[j] = x[j];
    b[j] = x[j + 1];
  }
  float e = static_cast<float>(p0 / count);
  float previous[kPopOrder];  // coefficients of the order below, a'

  for (int k = 1; k <= order; ++k) {
    const int terms = count - k;
    double num = 0.0;
    double den = 0.0;
    for (int j = 0; j < terms; ++j) {
      num += static_cast<double>(f[j]) * b[j];
      den += static_cast<double>(f[j]) * f[j] + static_cast<double>(b[j]) * b[j];
    }
    if (den == 0.0) return false;
    const float ak = static_cast<float>(2.0 * num / den);
    a[k - 1] = ak;
    const float eNew = e * (1.0f - ak * ak);
    if (e + eNew == 0.0f) {
      // Keep only the orders completed: this order's value goes too.
      a[k - 1] = 0.0f;
      return false;
    }
    e = eNew;
    for (int i = 1; i < k; ++i) a[i - 1] = previous[i - 1] - ak * previous[k - i - 1];
    if (k == order) return true;
    for (int i = 0; i < k; ++i) previous[i] = a[i];
    for (int j = 0; j < terms - 1; ++j) {
      f[j] = f[j] - ak * b[j];
      b[j] = b[j + 1] - ak * f[j + 1];  // f[j + 1] not updated yet in this pass
    }
  }
  return true;
}

void Extrapolate(float* y, const float* a, int order, int count, float* out) {
  for (int t = 0; t < count; ++t) {
    double sum = 0.0;
    for (int k = 0; k < order; ++k) sum += static_cast<double>(a[k]) * y[k];
    const float predicted = static_cast<float>(sum);
    out[t] = predicted;
    for (int k = order - 1; k > 0; --k) y[k] = y[k - 1];
    y[0] = predicted;
  }
}

void Processor::RepairStretch(PopChannel& ch, int32_t start, int32_t length) {
  float* h = ch.popHistory;
  for (int j = 0; j < kPopModelSize; ++j) ch.popModelInput[j] = h[slot(start - kPopModelSize + j)];
  EstimateBurg(ch.popModelInput, kPopModelSize, kPopOrder, ch.popCoefficients, ch.popBurgForward,
               ch.popBurgBackward);

  float recent[kPopOrder];
  for (int k = 0; k < kPopOrder; ++k) recent[k] = h[slot(start - 1 - k)];
  Extrapolate(recent, ch.popCoefficients, kPopOrder, length, ch.popForward);
  const int32_t end = slot(start + length);
  for (int k = 0; k < kPopOrder; ++k) recent[k] = h[slot(end + k)];
  Extrapolate(recent, ch.popCoefficients, kPopOrder, length, ch.popBackward);

  // Cross-fade from the forward estimate at the first slot to the backward
  // estimate at the last.
  const float g = 1.0f / static_cast<float>(length - 1);
  for (int32_t j = 0; j < length; ++j) {
    h[slot(start + j)] = (static_cast<float>(length - 1 - j) * ch.popForward[j] +
                          static_cast<float>(j) * ch.popBackward[length - 1 - j]) *
                         g;
  }
}

namespace {

// A channel's detector values, held in locals for the length of a call so
// that the running sums do not make a round trip through memory per sample.
struct Detector {
  float energy;
  float lastRatio;
  int32_t sinceOnset;
  int32_t sinceLast;
};

}  // namespace

void Processor::RemovePops(const float* in, float* out, int16_t nch, int32_t frames) {
  if (nch == 1) {
    RemovePopsFrom<1>(in, out, frames);
  } else if (nch == 2) {
    RemovePopsFrom<2>(in, out, frames);
  }
}

template <int nch>
void Processor::RemovePopsFrom(const float* in, float* out, int32_t frames) {
  const float threshold = pops.popSensitivityFactor.load(std::memory_order_relaxed);
  Detector det[2];
  for (int c = 0; c < nch; ++c) {
    const PopChannel& ch = pops.popChannel[c];
    det[c] = {ch.popEnergy, ch.popLastRatio, ch.popSinceOnset, ch.popSinceLast};
  }
  int32_t s = pops.popWritePos;

  for (int32_t j = 0; j < frames; ++j) {
    // Delay line: both channels are read out and stored before either detector runs.
    for (int c = 0; c < nch; ++c) {
      float* h = pops.popChannel[c].popHistory;
      out[j * nch + c] = h[s];
      h[s] = in[j * nch + c];
    }
    const int32_t writePos = slot(s + 1);

#pragma GCC unroll 2
    for (int c = 0; c < nch; ++c) {
      PopChannel& ch = pops.popChannel[c];
      Detector& d = det[c];
      const float x = in[j * nch + c];

      // Energy of the last 2048 inputs, and the signed power of the sample
      // that arrived 1024 frames ago, which is the one examined now.
      d.energy = (d.energy - ch.popPower[s]) + x * x;
      ch.popPower[s] = x * x;
      const float examined = ch.popSignedPower[slot(s + kExamineDelay)];
      ch.popSignedPower[s] = x * std::fabs(x);
      if (d.energy < kEnergyFloor) d.energy = kEnergyFloor;

      const float r = examined / d.energy;
      const float jump = r - d.lastRatio;
      d.lastRatio = r;
      const bool over = std::fabs(jump) > threshold;

      if (d.sinceOnset == 0) {
        if (over) {
          d.sinceOnset = 1;
          d.sinceLast = 1;
        }
        continue;
      }
      if (over) d.sinceLast = 1;
      const int32_t extent = d.sinceOnset - d.sinceLast;
      bool repair = false;
      if (d.sinceOnset > kDecisionAge) {
        if (extent >= kAbandonExtent) {  // too long for a click: forget it
          d.sinceOnset = 0;
          d.sinceLast = 0;
          continue;
        }
        if (d.sinceLast > extent) {  // quiet for longer than the run lasted
          const int32_t pad = extent > kMinimumPad ? extent : kMinimumPad;
          d.sinceOnset += pad;
          d.sinceLast -= pad;
          repair = true;
        }
      }
      d.sinceOnset += 1;
      d.sinceLast += 1;
      if (repair) {
        const int32_t start = slot(writePos - kExamineDelay - d.sinceOnset);
        const int32_t length = d.sinceOnset - d.sinceLast;
        RepairStretch(ch, start, length);
        const int64_t back = slot(s - start);
        recordRepair(repairs, RepairEvent{streamFrames + j - back, length, c});
        d.sinceOnset = 0;
        d.sinceLast = 0;
      }
    }
    s = writePos;
  }

  pops.popWritePos = s;
  for (int c = 0; c < nch; ++c) {
    PopChannel& ch = pops.popChannel[c];
    ch.popEnergy = det[c].energy;
    ch.popLastRatio = det[c].lastRatio;
    ch.popSinceOnset = det[c].sinceOnset;
    ch.popSinceLast = det[c].sinceLast;
  }
}

}  // namespace quellix
