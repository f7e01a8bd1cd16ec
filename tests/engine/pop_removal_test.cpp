// Pop removal: the 2048-frame delay line, the click detector's stretches,
// the linear-prediction repair and its failure after digital silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/pop_removal.h"
#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;

constexpr int kDelay = 2048;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Input samples n whose delayed output differs from them in any bit.
std::set<int> changedSamples(const std::vector<float>& in, const std::vector<float>& out) {
  std::set<int> changed;
  for (size_t n = 0; n + kDelay < out.size(); ++n) {
    if (!sameBits(out[n + kDelay], in[n])) changed.insert(static_cast<int>(n));
  }
  return changed;
}

std::set<int> range(int first, int last) {
  std::set<int> s;
  for (int n = first; n <= last; ++n) s.insert(n);
  return s;
}

TEST(PopRemoval, ASteadySinePassesBitForBitAfter2048SilentFrames) {
  auto p = makeProcessor(1, 16);  // Sensitivity 54
  const std::vector<float> x = test::sine(440, 0.5, 30000);
  const std::vector<float> y = test::runModule(*p, &Processor::RemovePops, x, 1);
  EXPECT_TRUE(std::all_of(y.begin(), y.begin() + kDelay, [](float v) { return v == 0.0f; }));
  EXPECT_EQ(changedSamples(x, y), std::set<int>{});
}

TEST(PopRemoval, AClickOnA440HzSineIsReplacedByEightSamplesCloseToTheSine) {
  auto p = makeProcessor(1, 16);  // Sensitivity 54
  const std::vector<float> clean = test::sine(440, 0.1, 12000);
  std::vector<float> x = clean;
  const int k0 = 5000;
  x[k0] += 0.7f;
  const std::vector<float> y = test::runModule(*p, &Processor::RemovePops, x, 1);

  EXPECT_EQ(changedSamples(x, y), range(k0 - 4, k0 + 3));
  for (int n = k0 - 4; n <= k0 + 3; ++n) {
    EXPECT_NEAR(y[n + kDelay], clean[n], 0.001) << "sample " << n;
  }
  test::keepAudioIfFailed("in-out", test::interleave(x, y), 2);
}

// The detector sees |D| = |r(t) - r(t-1)| with r = x|x| / energy. The test
// stream is a 100 Hz sine (amplitude 0.1) with a trace of noise, whose own
// jumps stay below 3 % of the threshold T at Sensitivity 0. Over it, chosen
// samples get signed-power offsets u * T * energy: a sample is over
// threshold where u jumps by 1.5 or 3, and a run ends by stepping back to 0
// in steps of 0.5 (never over threshold).
struct Stretch {
  int first;  // input offsets from k0, inclusive
  int last;
};

struct DetectorCase {
  const char* name;
  std::vector<int> over;  // offsets from k0 of the over-threshold samples
  std::vector<Stretch> stretches;
  int k0;
};

void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> run(int first, int last) {
  std::vector<int> v;
  for (int n = first; n <= last; ++n) v.push_back(n);
  return v;
}

std::vector<float> background(int frames) {
  std::vector<float> x = test::sine(100, 0.1, frames);
  Noise noise(17);
  for (float& v : x) v += static_cast<float>(1e-4 * noise.next());
  return x;
}

std::vector<float> withOverThresholdSamples(const std::vector<float>& bg, int k0,
                                            const std::vector<int>& over, double threshold) {
  std::map<int, double> u;
  for (size_t i = 0; i < over.size();) {
    size_t j = i;
    while (j + 1 < over.size() && over[j + 1] == over[j] + 1) ++j;
    for (size_t m = i; m <= j; ++m) u[k0 + over[m]] = ((m - i) % 2 == 0) ? 1.5 : -1.5;
    const double sign = u[k0 + over[j]] > 0 ? 1.0 : -1.0;
    u[k0 + over[j] + 1] = 1.0 * sign;
    u[k0 + over[j] + 2] = 0.5 * sign;
    i = j + 1;
  }
  const int centre = k0 + over.back() / 2;
  auto energyAround = [&](const std::vector<float>& x) {
    double e = 0;
    for (int n = centre - 1023; n <= centre + 1024; ++n) e += static_cast<double>(x[n]) * x[n];
    return e;
  };
  std::vector<float> x = bg;
  double energy = energyAround(bg);
  for (int iteration = 0; iteration < 4; ++iteration) {
    x = bg;
    for (const auto& [n, level] : u) {
      const double b = bg[n];
      const double v = b * std::fabs(b) + level * threshold * energy;
      x[n] = static_cast<float>(v >= 0 ? std::sqrt(v) : -std::sqrt(-v));
    }
    energy = energyAround(x);
  }
  return x;
}

// The examined samples over threshold, with the smallest margin |(|D| - T) / T|
// over the stream, as the detector defines them: the ratio of a sample's
// signed power to the energy of the 2048 inputs up to 1024 frames after it.
std::set<int> overThreshold(const std::vector<float>& x, double threshold, double* margin) {
  std::set<int> over;
  *margin = 1e9;
  double energy = 0, lastRatio = 0;
  for (size_t m = 0; m < x.size(); ++m) {
    energy += static_cast<double>(x[m]) * x[m];
    if (m >= 2048) energy -= static_cast<double>(x[m - 2048]) * x[m - 2048];
    if (m < 2048 + 1024) continue;  // past the start-up
    const size_t t = m - 1024;
    const double ratio = x[t] * std::fabs(x[t]) / std::max(energy, 1e-6);
    const double jump = std::fabs(ratio - lastRatio);
    lastRatio = ratio;
    if (m == 2048 + 1024) continue;
    if (jump > threshold) over.insert(static_cast<int>(t));
    *margin = std::min(*margin, std::fabs(jump - threshold) / threshold);
  }
  return over;
}

class Detector : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(Detector, ReplacesExactlyTheExpectedStretch) {
  const DetectorCase c = GetParam();
  auto p = makeProcessor(1, 16);
  p->SetSensitivity(0);
  const double threshold = p->pops.popSensitivityFactor.load();
  const std::vector<float> bg = background(c.k0 + 4000);
  const std::vector<float> x = withOverThresholdSamples(bg, c.k0, c.over, threshold);
  std::set<int> designed;
  for (int offset : c.over) designed.insert(c.k0 + offset);
  double margin = 0;
  ASSERT_EQ(overThreshold(x, threshold, &margin), designed);
  ASSERT_GT(margin, 0.3);
  const std::vector<float> y = test::runModule(*p, &Processor::RemovePops, x, 1);

  std::set<int> expected;
  for (const Stretch& s : c.stretches) {
    for (int n : range(c.k0 + s.first, c.k0 + s.last)) expected.insert(n);
  }
  EXPECT_EQ(changedSamples(x, y), expected);
  // A sensible repair: it joins the undisturbed background (amplitude 0.1)
  // at both ends, where one prediction alone counts, and stays near it in
  // between, where both drift over a long stretch.
  for (const Stretch& s : c.stretches) {
    for (int n : {c.k0 + s.first, c.k0 + s.last}) {
      EXPECT_NEAR(y[n + kDelay], bg[n], 0.003) << "end sample " << n;
    }
  }
  for (int n : expected) {
    ASSERT_NEAR(y[n + kDelay], bg[n], 0.06) << "repaired sample " << n;
  }
  EXPECT_EQ(p->pops.popChannel[0].popSinceOnset, 0);
  EXPECT_EQ(p->pops.popChannel[0].popSinceLast, 0);
  test::keepAudioIfFailed("in-out", test::interleave(x, y), 2);
}

INSTANTIATE_TEST_SUITE_P(
    OverThresholdPatterns, Detector,
    ::testing::Values(
        DetectorCase{"IsolatedSampleGivesL8", {0}, {{-4, 3}}, 5000},
        DetectorCase{"TwoNeighboursGiveTheSameL8", {0, 1}, {{-4, 3}}, 5000},
        DetectorCase{"TwoSamplesTenApartGiveL27", {0, 10}, {{-9, 17}}, 5000},
        DetectorCase{"RunOf41GivesL117", run(0, 40), {{-39, 77}}, 5000},
        // Nothing is decided before the 33rd sample after the onset, so a
        // sample 33 after it still joins the same disturbance.
        DetectorCase{"SamplesZeroAndThirtyThreeJoinInL96", {0, 33}, {{-32, 63}}, 5000},
        DetectorCase{"RunOf65GivesTheLargestL189", run(0, 64), {{-63, 125}}, 5000},
        DetectorCase{"RunOf66IsAbandonedAndALaterClickStillRepaired",
                     [] {
                       std::vector<int> v = run(0, 65);
                       v.push_back(300);
                       return v;
                     }(),
                     {{296, 303}},
                     5000},
        DetectorCase{"IsolatedSampleAcrossTheRingEnd", {0}, {{-4, 3}}, 3 * 2048 + 2},
        DetectorCase{"RunOf41AcrossTheRingEnd", run(0, 40), {{-39, 77}}, 3 * 2048 + 20}),
    [](const ::testing::TestParamInfo<DetectorCase>& info) { return info.param.name; });

// On digital silence the energy rests on its floor 1e-6 until a sample x
// arrives, so that sample's ratio is x^2 / (1e-6 + x^2) in float: search
// the value whose jump equals the threshold 1/2048 exactly.
TEST(PopRemoval, AJumpExactlyAtTheThresholdIsNotOverIt) {
  auto p = makeProcessor(1, 16);
  p->SetSensitivity(0);
  const float threshold = p->pops.popSensitivityFactor.load();
  ASSERT_EQ(threshold, 1.0f / 2048);
  auto ratio = [](float x) {
    const float power = x * x;
    const float energy = 1e-6f + power;
    return power / energy;
  };
  float atThreshold = std::sqrt(threshold * 1e-6f / (1 - threshold));
  float down = atThreshold, up = atThreshold;
  for (int i = 0; i < 100000 && ratio(atThreshold) != threshold; ++i) {
    up = std::nextafter(up, 1.0f);
    down = std::nextafter(down, 0.0f);
    atThreshold = ratio(up) == threshold ? up : down;
  }
  ASSERT_EQ(ratio(atThreshold), threshold);
  float above = atThreshold;
  while (ratio(above) <= threshold) above = std::nextafter(above, 1.0f);

  const int k0 = 3000;
  for (float value : {atThreshold, above}) {
    SCOPED_TRACE(value == above ? "just above the threshold" : "exactly at the threshold");
    p->Reset();
    std::vector<float> x(8000, 0.0f);
    x[k0] = value;
    const std::vector<float> y = test::runModule(*p, &Processor::RemovePops, x, 1);
    // Over threshold, the lone sample is repaired to the silence around it.
    EXPECT_EQ(changedSamples(x, y), value == above ? std::set<int>{k0} : std::set<int>{});
  }
}

TEST(PopRemoval, AClickInTheRightChannelLeavesTheLeftOneUntouched) {
  auto p = makeProcessor(2, 16);
  p->SetPopOn(1);
  const int frames = 12000, k0 = 5000;
  const std::vector<float> left = test::sine(440, 0.1, frames);
  const std::vector<float> cleanRight = test::sine(330, 0.1, frames);
  std::vector<float> right = cleanRight;
  right[k0] += 0.7f;
  const std::vector<uint8_t> in = test::toPcm16Bytes(test::interleave(left, right));
  const std::vector<uint8_t> out = test::processInCalls(*p, in, 4096);

  int changedLeft = 0;
  std::set<int> changedRight;
  for (int n = 0; n + kDelay < frames; ++n) {
    changedLeft += test::sampleAt(out, 2 * (n + kDelay)) != test::sampleAt(in, 2 * n);
    if (test::sampleAt(out, 2 * (n + kDelay) + 1) != test::sampleAt(in, 2 * n + 1)) {
      changedRight.insert(n);
    }
  }
  EXPECT_EQ(changedLeft, 0);
  EXPECT_TRUE(std::includes(range(k0 - 4, k0 + 3).begin(), range(k0 - 4, k0 + 3).end(),
                            changedRight.begin(), changedRight.end()));
  EXPECT_TRUE(changedRight.count(k0));
  for (int n = k0 - 4; n <= k0 + 3; ++n) {
    EXPECT_NEAR(test::sampleAt(out, 2 * (n + kDelay) + 1) / 32768.0, cleanRight[n], 0.0011);
  }
  test::keepAudioIfFailed("out", test::fromPcm16Bytes(out), 2);
}

TEST(PopRemoval, AClickAfterDigitalSilenceIsRepairedToSilence) {
  auto p = makeProcessor(1, 16);
  // A repaired click on a sine first, so the channel holds a real model.
  std::vector<float> x = test::sine(440, 0.1, 6000);
  x[5000] += 0.7f;
  x.resize(16000, 0.0f);
  const int k0 = 11000;
  x[k0] = 0.5f;
  const std::vector<float> y = test::runModule(*p, &Processor::RemovePops, x, 1);

  EXPECT_EQ(changedSamples(x, y), (std::set<int>{4996, 4997, 4998, 4999, 5000, 5001, 5002, 5003,
                                                  k0}));
  for (int n = 6000; n + kDelay < static_cast<int>(y.size()); ++n) {
    ASSERT_EQ(y[n + kDelay], 0.0f) << "sample " << n;
  }
  for (float a : p->pops.popChannel[0].popCoefficients) EXPECT_EQ(a, 0.0f);
  test::keepAudioIfFailed("in-out", test::interleave(x, y), 2);
}

// Burg's method as the detector's model is defined: double sums, float
// coefficients and errors, the forward and backward errors updated in place.
bool referenceBurg(const float* x, int count, int order, float* a) {
  double p0 = 0;
  for (int j = 0; j < count; ++j) p0 += static_cast<double>(x[j]) * x[j];
  if (p0 == 0) return false;
  std::vector<float> f(x, x + count - 1), b(x + 1, x + count), prev(order + 1, 0.0f);
  float e = static_cast<float>(p0 / count);
  for (int k = 1; k <= order; ++k) {
    double num = 0, den = 0;
    for (int j = 0; j < count - k; ++j) {
      num += static_cast<double>(f[j]) * b[j];
      den += static_cast<double>(f[j]) * f[j] + static_cast<double>(b[j]) * b[j];
    }
    if (den == 0) return false;
    a[k - 1] = static_cast<float>(2 * num / den);
    const float eNew = static_cast<float>(e * (1.0 - static_cast<double>(a[k - 1]) * a[k - 1]));
    if (e + eNew == 0) return false;
    e = eNew;
    for (int i = 1; i < k; ++i) a[i - 1] = prev[i] - a[k - 1] * prev[k - i];
    if (k == order) return true;
    for (int i = 1; i <= k; ++i) prev[i] = a[i - 1];
    for (int j = 0; j < count - 1 - k; ++j) {
      f[j] = f[j] - a[k - 1] * b[j];
      b[j] = b[j + 1] - a[k - 1] * f[j + 1];
    }
  }
  return true;
}

TEST(EstimateBurg, MatchesTheReferenceRecursion) {
  // A resonant second-order process driven by noise.
  Noise noise(23);
  std::vector<float> x(128);
  double x1 = 0, x2 = 0;
  for (int n = 0; n < 128 + 50; ++n) {
    const double v = 1.6 * x1 - 0.8 * x2 + 0.01 * noise.next();
    x2 = x1;
    x1 = v;
    if (n >= 50) x[n - 50] = static_cast<float>(v);
  }
  float want[kPopOrder] = {};
  ASSERT_TRUE(referenceBurg(x.data(), 128, kPopOrder, want));
  float got[kPopOrder], forward[128], backward[128];
  EXPECT_TRUE(EstimateBurg(x.data(), 128, kPopOrder, got, forward, backward));
  for (int k = 0; k < kPopOrder; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << "a" << k + 1;
  EXPECT_NEAR(got[0], 1.6, 0.2);
  EXPECT_NEAR(got[1], -0.8, 0.2);
}

TEST(EstimateBurg, FailsOnSilenceWithEveryCoefficientZero) {
  const std::vector<float> zeros(128, 0.0f);
  float a[kPopOrder], forward[128], backward[128];
  std::fill(std::begin(a), std::end(a), 7.0f);
  EXPECT_FALSE(EstimateBurg(zeros.data(), 128, kPopOrder, a, forward, backward));
  for (float v : a) EXPECT_EQ(v, 0.0f);
}

TEST(EstimateBurg, ModelOfASineMatchesTheReferenceAndPredictsTheSine) {
  const std::vector<float> s = test::sine(440, 0.1, 128 + 32);
  float want[kPopOrder] = {};
  ASSERT_TRUE(referenceBurg(s.data(), 128, kPopOrder, want));
  float a[kPopOrder], forward[128], backward[128];
  ASSERT_TRUE(EstimateBurg(s.data(), 128, kPopOrder, a, forward, backward));
  for (int k = 0; k < kPopOrder; ++k) EXPECT_NEAR(a[k], want[k], 1e-3) << "a" << k + 1;
  float recent[kPopOrder];
  for (int k = 0; k < kPopOrder; ++k) recent[k] = s[127 - k];  // newest first
  std::vector<float> out(32);
  Extrapolate(recent, a, kPopOrder, 32, out.data());
  for (int n = 0; n < 32; ++n) EXPECT_NEAR(out[n], s[128 + n], 1e-3) << "step " << n;
}

TEST(Extrapolate, RunsTheRecursionFromTheNewestValue) {
  // x(t) = 2 cos(w) x(t-1) - x(t-2) is a sine exactly.
  const double w = 2 * M_PI * 1000 / 44100;
  float a[kPopOrder] = {static_cast<float>(2 * std::cos(w)), -1.0f};
  const std::vector<float> s = test::sine(1000, 0.5, 16 + 100);
  float recent[kPopOrder];
  for (int k = 0; k < kPopOrder; ++k) recent[k] = s[15 - k];
  std::vector<float> out(100);
  Extrapolate(recent, a, kPopOrder, 100, out.data());
  for (int n = 0; n < 100; ++n) EXPECT_NEAR(out[n], s[16 + n], 1e-4) << "step " << n;
}

}  // namespace
}  // namespace quellix
