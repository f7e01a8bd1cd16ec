// Noise reduction: windows and weights, the knees and smoothing of the gain
// computation, the stored-gain frames, the fade-in after a reset, and the
// 1024-frame delay of the whole stage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;

constexpr int N = kNrFrameSize;

float upperKnee(int bin, float threshold) {
  return (4.0f - static_cast<float>(bin * 3) / 512.0f) * threshold;
}

TEST(NoiseReduction, ConstructionSetsWeightsWindowsAndStartingParameters) {
  auto p = makeProcessor(1, 16);
  const NoiseReductionState& s = p->noise;
  EXPECT_EQ(s.nrThresholdPower.load(), 4.0f);
  EXPECT_EQ(s.nrFloorGain.load(), 1.0f);
  EXPECT_FLOAT_EQ(s.nrRiseWeight, 0.39810717f);
  EXPECT_FLOAT_EQ(s.nrRiseComplement, 0.60189283f);
  EXPECT_FLOAT_EQ(s.nrBinWeight, 0.15848932f);
  EXPECT_FLOAT_EQ(s.nrBinComplement, 0.84151068f);
  EXPECT_EQ(s.nrPosA, 0);
  EXPECT_EQ(s.nrPosB, 512);

  EXPECT_FLOAT_EQ(s.analysisWindow[0], 0.05f);
  EXPECT_FLOAT_EQ(s.analysisWindow[512], 1.0f);
  EXPECT_EQ(s.synthesisWindow[0], 0.0f);
  for (int n = 0; n < N; ++n) {
    const double hann = std::pow(std::sin(M_PI * n / N), 2);
    ASSERT_FLOAT_EQ(s.analysisWindow[n],
                    static_cast<float>(0.5 * (1.05 - 0.95 * std::cos(2 * M_PI * n / N))))
        << "n = " << n;
    ASSERT_NEAR(s.analysisWindow[n] * s.synthesisWindow[n], hann, 1e-6) << "n = " << n;
    if (n < 512) {
      const int m = n + 512;
      ASSERT_NEAR(s.analysisWindow[n] * s.synthesisWindow[n] +
                      s.analysisWindow[m] * s.synthesisWindow[m],
                  1.0, 1e-6)
          << "n = " << n;
    }
  }
}

TEST(NoiseReduction, AfterResetTheFrameAGainsOpenAt0398_0638_0782_0869) {
  auto p = makeProcessor(1, 16);  // Attenuation 0: every target is 1
  Noise noise(1);
  std::vector<float> x(4 * N);
  for (float& v : x) v = static_cast<float>(0.2 * noise.next());

  const float rounded[] = {0.398f, 0.638f, 0.782f, 0.869f};
  float expected = 0.0f;
  for (int frame = 0; frame < 4; ++frame) {
    const std::vector<float> part(x.begin() + frame * N, x.begin() + (frame + 1) * N);
    const std::vector<float> y = test::runModule(*p, &Processor::ReduceNoise, part, 1);
    if (frame == 0) {
      // Both frames start out empty: the first 512 outputs are exactly 0.
      EXPECT_TRUE(std::all_of(y.begin(), y.begin() + 512, [](float v) { return v == 0.0f; }));
    }
    expected = 0.60189283f * expected + 0.39810717f;
    SCOPED_TRACE(testing::Message() << "frame A " << frame + 1);
    for (int i = 0; i < 512; ++i) {
      ASSERT_NEAR(p->noise.nrGains[0][i], expected, 2e-6) << "bin " << i;
      ASSERT_NEAR(p->noise.nrGains[0][i], rounded[frame], 5e-4) << "bin " << i;
    }
  }
  // A mono stream leaves the right channel's row and frames alone.
  for (int i = 0; i < N; ++i) {
    ASSERT_EQ(p->noise.nrGains[1][i], 0.0f);
    ASSERT_EQ(p->noise.nrFrameA[1][i], 0.0f);
    ASSERT_EQ(p->noise.nrFrameB[1][i], 0.0f);
  }
}

class SettledImpulse : public ::testing::TestWithParam<int> {};

TEST_P(SettledImpulse, ComesOut1024FramesLaterWithItsHeight) {
  const int position = GetParam();  // where in frame A the impulse lands
  auto p = makeProcessor(1, 16);
  const int settle = 40 * N;
  const int k = settle + position;
  std::vector<float> x(k + 3 * N, 0.0f);
  x[k] = 0.5f;
  const std::vector<float> y = test::runModule(*p, &Processor::ReduceNoise, x, 1);
  EXPECT_NEAR(y[k + 1024], 0.5f, 1e-5);
  float elsewhere = 0.0f;
  for (size_t n = settle; n < y.size(); ++n) {
    if (n != static_cast<size_t>(k + 1024)) elsewhere = std::max(elsewhere, std::fabs(y[n]));
  }
  EXPECT_LT(elsewhere, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Positions, SettledImpulse, ::testing::Values(0, 1, 300, 511, 512, 1023));

TEST(NoiseReduction, StereoChannelsKeepTheirOwnGains) {
  auto p = makeProcessor(2, 16);
  p->SetThreshold(109);   // loud left noise lies far above the upper knee
  p->SetAttenuation(30);  // R = 0.1 for the silent right channel
  Noise noise(2);
  std::vector<float> left(20 * N);
  for (float& v : left) v = static_cast<float>(0.3 * noise.next());
  const std::vector<float> x = test::interleave(left, std::vector<float>(left.size(), 0.0f));
  test::runModule(*p, &Processor::ReduceNoise, x, 2);
  for (int i = 0; i < 512; ++i) {
    ASSERT_GT(p->noise.nrGains[0][i], 0.999f) << "bin " << i;
    ASSERT_NEAR(p->noise.nrGains[1][i], 0.1f, 1e-4) << "bin " << i;
  }
}

TEST(NoiseReduction, QuietNoiseBelowTheLowerKneeComesOutAtTheFloorGain) {
  auto p = makeProcessor(1, 16);
  p->SetThreshold(0);     // T = 316: every bin far below its lower knee
  p->SetAttenuation(30);  // R = 0.1
  // Noise without content at the top two bins, which frames A leave unscaled.
  Noise noise(3);
  std::vector<float> white(40 * N + 2);
  for (float& v : white) v = static_cast<float>(0.01 * noise.next());
  std::vector<float> x(40 * N);
  for (size_t n = 0; n < x.size(); ++n) x[n] = (white[n] + 2 * white[n + 1] + white[n + 2]) / 4;
  const std::vector<float> y = test::runModule(*p, &Processor::ReduceNoise, x, 1);

  double error = 0, reference = 0;
  for (size_t n = 30 * N; n < x.size(); ++n) {
    const double want = 0.1 * x[n - 1024];
    error += (y[n] - want) * (y[n] - want);
    reference += want * want;
  }
  EXPECT_LT(std::sqrt(error / reference), 1e-3);
  test::keepAudioIfFailed("in-out", test::interleave(x, y), 2);
}

// An impulse every 1024 samples at position 512 of frame A gives every bin
// of every frame A the power (H * w_a(512))^2 = H^2: the unscaled forward
// transform meets the knees at a known place.
TEST(NoiseReduction, AnImpulseTrainOfKnownPowerMeetsTheKneesOfEveryBin) {
  auto p = makeProcessor(1, 16);
  const float height = 0.5f;
  const float power = height * height;
  const float threshold = 0.1f;  // power sits exactly on the upper knee of bin 256
  const float floor = 0.1f;
  p->noise.nrThresholdPower.store(threshold);
  p->noise.nrFloorGain.store(floor);
  std::vector<float> x(30 * N, 0.0f);
  for (size_t n = 512; n < x.size(); n += N) x[n] = height;
  test::runModule(*p, &Processor::ReduceNoise, x, 1);

  const float h1 = upperKnee(1, threshold);
  const double target1 = 1.0 - (h1 - power) * (1.0 - floor) / (h1 - h1 / 4);
  EXPECT_NEAR(p->noise.nrGains[0][1], target1, 1e-4);  // bin 1 is not smoothed across
  EXPECT_NEAR(p->noise.nrGains[0][0], target1, 1e-4);  // DC follows bin 1
  // Above bin 256 the power lies above the upper knee; the gains reach 1 as
  // the smoothing across bins carries the lower ones out.
  for (int i = 400; i <= 511; ++i) {
    ASSERT_GT(p->noise.nrGains[0][i], 0.9999f) << "bin " << i;
  }
  // Below it they climb steadily with frequency.
  for (int i = 2; i < 400; ++i) {
    ASSERT_GE(p->noise.nrGains[0][i], p->noise.nrGains[0][i - 1]) << "bin " << i;
  }

  // A higher threshold closes every gain at the very next frame A, not before.
  p->noise.nrThresholdPower.store(1000.0f);
  std::vector<float> more(N, 0.0f);
  more[512] = height;
  const std::vector<float> first(more.begin(), more.end() - 1);
  test::runModule(*p, &Processor::ReduceNoise, first, 1);
  EXPECT_NEAR(p->noise.nrGains[0][1], target1, 1e-4);
  const std::vector<float> last(1, 0.0f);
  test::runModule(*p, &Processor::ReduceNoise, last, 1);
  for (int i = 0; i <= 511; ++i) ASSERT_NEAR(p->noise.nrGains[0][i], floor, 1e-6) << "bin " << i;
}

// A packed spectrum whose bins 1..510 have the given powers (split between
// the real and imaginary parts), with recognisable DC and top elements.
std::vector<float> spectrumWithPowers(const std::vector<float>& power) {
  std::vector<float> x(N);
  x[0] = 3.0f;
  for (int i = 1; i <= 510; ++i) {
    x[2 * i - 1] = 0.6f * std::sqrt(power[i]);
    x[2 * i] = 0.8f * std::sqrt(power[i]);
  }
  x[1021] = 5.0f;
  x[1022] = 6.0f;
  x[1023] = 7.0f;
  return x;
}

TEST(ComputeGains, TheKneesLieAtHAndAQuarterOfHWithALinearRampInPower) {
  struct Case {
    const char* where;
    float knee;      // power as a multiple of the bin's upper knee h
    double target;   // gain as 1 - (1 - R) * fraction
  };
  const Case cases[] = {
      {"exactly h", 1.0f, 0.0},      {"twice h", 2.0f, 0.0},   {"halfway", 0.625f, 0.5},
      {"exactly l", 0.25f, 1.0},     {"half of l", 0.125f, 1.0}, {"zero", 0.0f, 1.0},
  };
  for (float threshold : {1.0f, 0.003f}) {
    for (float floor : {0.1f, 0.5f}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where << ", T " << threshold << ", R " << floor);
        auto p = makeProcessor(1, 16);
        p->noise.nrThresholdPower.store(threshold);
        p->noise.nrFloorGain.store(floor);
        std::vector<float> power(N, 0.0f);
        for (int i = 1; i <= 510; ++i) power[i] = c.knee * upperKnee(i, threshold);
        std::vector<float> x = spectrumWithPowers(power);
        const std::vector<float> in = x;
        // Gains at 1 take every target at once: none lies above 1.
        std::vector<float> g(N, 1.0f);
        p->ComputeGains(x.data(), g.data());

        const double want = 1.0 - (1.0 - floor) * c.target;
        for (int i = 1; i <= 510; ++i) {
          ASSERT_NEAR(g[i], want, 1e-5) << "bin " << i;
          ASSERT_NEAR(x[2 * i - 1], in[2 * i - 1] * g[i], 1e-6f * std::fabs(in[2 * i - 1]) + 1e-30f);
          ASSERT_NEAR(x[2 * i], in[2 * i] * g[i], 1e-6f * std::fabs(in[2 * i]) + 1e-30f);
        }
        EXPECT_EQ(g[0], g[1]);
        EXPECT_EQ(g[511], g[510]);
        EXPECT_FLOAT_EQ(x[0], 3.0f * g[1]);
        EXPECT_EQ(x[1021], 5.0f);
        EXPECT_EQ(x[1022], 6.0f);
        EXPECT_EQ(x[1023], 7.0f);
      }
    }
  }
}

TEST(ComputeGains, AZeroThresholdActsAsOneBillionth) {
  auto p = makeProcessor(1, 16);
  p->noise.nrThresholdPower.store(0.0f);
  p->noise.nrFloorGain.store(0.25f);
  std::vector<float> power(N, 0.0f);
  power[100] = 2e-9f;  // above that bin's lower knee, below its upper one
  std::vector<float> x = spectrumWithPowers(power);
  std::vector<float> g(N, 1.0f);
  p->ComputeGains(x.data(), g.data());
  EXPECT_NEAR(g[1], 0.25f, 1e-6);    // silent bins get the floor, not full gain
  EXPECT_NEAR(g[99], 0.25f, 1e-6);
  const double h = (4.0 - 300.0 / 512) * 1e-9;
  const double target = 1.0 - (h - 2e-9) * 0.75 / (h - h / 4);
  EXPECT_NEAR(g[100], 0.84151068 * 0.25 + 0.15848932 * target, 1e-4);
}

TEST(ComputeGains, GainsRiseByTheRiseWeightAndFallAtOnce) {
  auto p = makeProcessor(1, 16);
  p->noise.nrThresholdPower.store(1.0f);
  p->noise.nrFloorGain.store(0.1f);
  std::vector<float> loud(N, 100.0f);  // target 1 everywhere
  std::vector<float> x = spectrumWithPowers(loud);
  std::vector<float> g(N, 0.5f);
  p->ComputeGains(x.data(), g.data());
  for (int i = 1; i <= 511; ++i) ASSERT_NEAR(g[i], 0.60189283 * 0.5 + 0.39810717, 1e-6) << i;

  std::vector<float> silent(N, 0.0f);  // target R everywhere
  x = spectrumWithPowers(silent);
  std::fill(g.begin(), g.end(), 0.9f);
  p->ComputeGains(x.data(), g.data());
  for (int i = 1; i <= 511; ++i) ASSERT_NEAR(g[i], 0.1f, 1e-6) << i;
}

TEST(ComputeGains, AGainCarriesUpwardAcrossBinsOnly) {
  auto p = makeProcessor(1, 16);
  p->noise.nrThresholdPower.store(1.0f);
  const double R = 0.1;
  p->noise.nrFloorGain.store(static_cast<float>(R));
  // Bin 1 and bins 201..510 are loud, bins 2..200 silent.
  std::vector<float> power(N, 0.0f);
  power[1] = 100.0f;
  for (int i = 201; i <= 510; ++i) power[i] = 100.0f;
  std::vector<float> x = spectrumWithPowers(power);
  std::vector<float> g(N, 1.0f);
  p->ComputeGains(x.data(), g.data());

  const double b = 0.15848932;
  EXPECT_NEAR(g[1], 1.0, 1e-6);
  double want = 1.0;
  for (int i = 2; i <= 200; ++i) {
    want = (1 - b) * want + b * R;
    ASSERT_NEAR(g[i], want, 1e-5) << "bin " << i;
  }
  for (int i = 201; i <= 510; ++i) {
    want = (1 - b) * want + b * 1.0;
    ASSERT_NEAR(g[i], want, 1e-5) << "bin " << i;
  }
}

TEST(ApplyStoredGains, ScalesDcBins1To510AndOnlyTheRealPartOf511) {
  auto p = makeProcessor(1, 16);
  std::vector<float> g(N);
  for (int k = 0; k < N; ++k) g[k] = 0.25f + 0.001f * k;
  std::vector<float> x(N);
  for (int e = 0; e < N; ++e) x[e] = 1.0f + 0.5f * (e % 7);
  const std::vector<float> in = x;
  p->ApplyStoredGains(x.data(), g.data());
  EXPECT_FLOAT_EQ(x[0], in[0] * g[0]);
  for (int k = 1; k <= 510; ++k) {
    ASSERT_FLOAT_EQ(x[2 * k - 1], in[2 * k - 1] * g[k]) << "bin " << k;
    ASSERT_FLOAT_EQ(x[2 * k], in[2 * k] * g[k]) << "bin " << k;
  }
  EXPECT_FLOAT_EQ(x[1021], in[1021] * g[511]);
  EXPECT_EQ(x[1022], in[1022]);
  EXPECT_EQ(x[1023], in[1023]);
}

}  // namespace
}  // namespace quellix
