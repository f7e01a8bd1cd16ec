// The adaptive noise reduction alone, on its own state record.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/adaptive_noise.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::Noise;
using test::rms;
using test::toDb;

std::unique_ptr<AdaptiveNoiseState> makeState(double thresholdDb, double reductionDb) {
  auto s = std::make_unique<AdaptiveNoiseState>();
  adaptiveNoiseInit(*s);
  adaptiveNoiseSetLevels(*s, thresholdDb, reductionDb);
  return s;
}

// Mono through the module in calls of 512 frames; the output is shifted back
// by the module's delay, so out[n] answers in[n].
std::vector<float> reduce(AdaptiveNoiseState& s, const std::vector<float>& in, int rate) {
  std::vector<float> padded(in);
  padded.resize(in.size() + kAnrLatency, 0.0f);
  std::vector<float> out(padded.size());
  for (size_t at = 0; at < padded.size(); at += 512) {
    const int n = static_cast<int>(std::min<size_t>(512, padded.size() - at));
    adaptiveNoiseProcess(s, rate, padded.data() + at, out.data() + at, 1, n);
  }
  return std::vector<float>(out.begin() + kAnrLatency, out.end());
}

std::vector<float> whiteNoise(double rmsLevel, int frames, uint64_t seed) {
  Noise noise(seed);
  std::vector<float> x(static_cast<size_t>(frames));
  for (float& v : x) v = static_cast<float>(rmsLevel * std::sqrt(3.0) * noise.next());
  return x;
}

TEST(AdaptiveNoise, WithoutAttenuationTheInputComesBackDelayedByItsLatency) {
  auto s = makeState(0.0, 0.0);
  const std::vector<float> x = whiteNoise(0.3, 20000, 1);
  const std::vector<float> y = reduce(*s, x, test::kRate);
  double largest = 0;
  for (size_t n = 0; n < x.size(); ++n) largest = std::max(largest, std::fabs(double(y[n]) - x[n]));
  EXPECT_LT(largest, 1e-5);
}

// Hiss alone is brought down by most of the largest reduction within a
// second, at the lowest, a common and the highest rate. At 8 kHz a frame
// lasts 256 ms, so the minimum search sees few frames and gains less.
struct RateCase {
  int rate;
  double hissDownDb;  // at least
  double snrGainDb;   // at least, on a tone 30 dB above the hiss
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class AdaptiveNoiseRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(AdaptiveNoiseRates, HissConvergesWithinASecondAndATonePasses) {
  const int rate = GetParam().rate;
  auto s = makeState(0.0, 30.0);
  const int frames = 3 * rate;
  std::vector<float> x = whiteNoise(0.01, frames, 2);
  const std::vector<float> tone = test::sine(rate / 16.0, 0.3, frames, rate);
  const std::vector<float> y = reduce(*s, x, rate);
  EXPECT_LT(toDb(rms(y, rate, frames) / rms(x, rate, frames)), -GetParam().hissDownDb)
      << "hiss after the first second";

  auto t = makeState(0.0, 30.0);
  std::vector<float> mixed(x);
  for (int n = 0; n < frames; ++n) mixed[n] += tone[n];
  const std::vector<float> z = reduce(*t, mixed, rate);
  std::vector<float> error(frames);
  for (int n = 0; n < frames; ++n) error[n] = z[n] - tone[n];
  EXPECT_NEAR(toDb(rms(z, rate, frames) / rms(tone, rate, frames)), 0.0, 0.5) << "the tone keeps its level";
  EXPECT_GT(toDb(rms(tone, rate, frames) / rms(error, rate, frames)), 30.0 + GetParam().snrGainDb)
      << "SNR gained on the tone, from 30 dB";
}

INSTANTIATE_TEST_SUITE_P(Rates, AdaptiveNoiseRates,
                         ::testing::Values(RateCase{8000, 6.0, 3.0}, RateCase{44100, 15.0, 8.0},
                                           RateCase{192000, 15.0, 8.0}));

TEST(AdaptiveNoise, TheFirstTenMillisecondsOfASoundKeepTheirLevel) {
  // After a second of hiss the estimator knows the floor; a sound that
  // starts then, and one that starts right after a reset, are not faded in.
  for (const bool afterHiss : {false, true}) {
    SCOPED_TRACE(afterHiss ? "after a second of hiss" : "right after a reset");
    auto s = makeState(0.0, 36.0);
    const int start = afterHiss ? test::kRate : 0;
    const int length = test::kRate / 100;
    std::vector<float> x = afterHiss ? whiteNoise(0.003, start + length, 3) : std::vector<float>(length);
    const std::vector<float> tone = test::sine(440.0, 0.5, length);
    for (int n = 0; n < length; ++n) x[start + n] += tone[n];
    const std::vector<float> y = reduce(*s, x, test::kRate);
    EXPECT_NEAR(toDb(rms(y, start, start + length) / rms(tone, 0, length)), 0.0, 1.0);
  }
}

// The tracker starts within 0.06 s of a reset: on steady hiss
// its estimate is near the hiss's variance half a second in (its upper
// bound sits about 1 dB below the mean).
TEST(AdaptiveNoise, TheNoiseEstimateIsNearTheHissVarianceHalfASecondAfterAReset) {
  auto s = makeState(0.0, 24.0);
  const double level = 0.01;
  reduce(*s, whiteNoise(level, test::kRate / 2, 5), test::kRate);
  double sum = 0;
  const int lo = 50, hi = kAnrBins - 50;
  for (int k = lo; k < hi; ++k) sum += adaptiveNoiseVariance(*s, k);
  EXPECT_NEAR(toDb(std::sqrt(sum / (hi - lo)) / level), -1.0, 2.0);
}

// A dense chord (a partial every 2 bins) held for two seconds over hiss is
// not learnt as noise: minimum statistics over 4 s bound the tracker.
// The level (dB) of the last half second of a dense chord (a partial every
// 2 bins) held for `seconds` after one second of hiss, against the chord.
double heldChordLevelDb(int seconds, uint64_t seed) {
  const int rate = test::kRate, start = rate, frames = (seconds + 1) * rate;
  std::vector<float> x = whiteNoise(0.001, frames, seed);
  std::vector<float> chord(frames - start, 0.0f);
  for (int partial = 0; partial < 12; ++partial) {
    const std::vector<float> p = test::sine(300.0 + 2 * partial * rate / 2048.0, 0.03, frames - start, rate);
    for (size_t n = 0; n < chord.size(); ++n) chord[n] += p[n];
  }
  for (size_t n = 0; n < chord.size(); ++n) x[start + n] += chord[n];
  auto s = makeState(0.0, 36.0);
  const std::vector<float> y = reduce(*s, x, rate);
  const int last = frames - rate / 2;
  return toDb(rms(y, last, frames) / rms(chord, last - start, frames - start));
}

TEST(AdaptiveNoise, AChordHeldForTwoSecondsKeepsItsLevel) {
  EXPECT_NEAR(heldChordLevelDb(2, 6), 0.0, 0.5);
}

TEST(AdaptiveNoise, ThresholdRaisesWhatCountsAsNoiseAndAttenuationBoundsTheReduction) {
  const std::vector<float> x = whiteNoise(0.01, 3 * test::kRate, 4);
  auto level = [&](double thresholdDb, double reductionDb) {
    auto s = makeState(thresholdDb, reductionDb);
    const std::vector<float> y = reduce(*s, x, test::kRate);
    return toDb(rms(y, test::kRate, x.size()) / rms(x, test::kRate, x.size()));
  };
  const double at6 = level(0.0, 6.0);
  EXPECT_NEAR(at6, -6.0, 1.0) << "hiss is turned down by the largest reduction, no more";
  EXPECT_LT(level(12.0, 24.0), level(0.0, 24.0) - 1.0) << "a higher threshold takes more";
  EXPECT_GT(level(-24.0, 24.0), level(0.0, 24.0) + 3.0) << "a lower one leaves more";
}

TEST(AdaptiveNoise, SilenceFullScaleAndDcComeThroughIntact) {
  const int frames = 2 * test::kRate;
  struct Case {
    const char* name;
    std::vector<float> signal;
    double toleranceDb;
  };
  std::vector<float> dc(frames, 0.5f);
  std::vector<float> square(frames);
  for (int n = 0; n < frames; ++n) square[n] = (n / 50) % 2 ? 1.0f : -1.0f;
  const Case cases[] = {
      {"full-scale sine", test::sine(1000.0, 1.0, frames), 0.2},
      {"full-scale square", square, 0.5},
      {"DC", dc, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = makeState(0.0, 36.0);
    const std::vector<float> y = reduce(*s, c.signal, test::kRate);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(toDb(rms(y, test::kRate, frames) / rms(c.signal, test::kRate, frames)), 0.0, c.toleranceDb);
  }
  auto s = makeState(0.0, 36.0);
  const std::vector<float> y = reduce(*s, std::vector<float>(frames), test::kRate);
  for (float v : y) ASSERT_EQ(v, 0.0f) << "silence stays digital silence";
}

// Pink noise (Kellet's three-pole filter on white noise): its floor falls as
// 1 / f, steepest at the lowest bins.
std::vector<float> pinkNoise(double scale, int frames, uint64_t seed) {
  Noise noise(seed);
  std::vector<float> x(static_cast<size_t>(frames));
  double b0 = 0, b1 = 0, b2 = 0;
  for (float& v : x) {
    const double white = scale * noise.next();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    v = static_cast<float>(b0 + b1 + b2 + white * 0.1848);
  }
  return x;
}

// The noise variance at `bin` as the module measures it (the mean power of
// the square-root-Hann-windowed frame's transform there over the window's
// power), from x's frames at the module's hop.
double measuredVariance(const std::vector<float>& x, int bin) {
  const double pi = std::acos(-1.0);
  double power = 0, windowPower = 0;
  int frames = 0;
  for (size_t at = 0; at + kAnrFrameSize <= x.size(); at += kAnrHop, ++frames) {
    double re = 0, im = 0;
    for (int n = 0; n < kAnrFrameSize; ++n) {
      const double w = std::sin(pi * n / kAnrFrameSize);
      re += w * x[at + n] * std::cos(2 * pi * bin * n / kAnrFrameSize);
      im -= w * x[at + n] * std::sin(2 * pi * bin * n / kAnrFrameSize);
      if (frames == 0) windowPower += w * w;
    }
    power += re * re + im * im;
  }
  return power / frames / windowPower;
}

// On a sloped floor the minimum over neighbouring bins must not take the
// lower floor of the bins above: pink noise is tracked near its level at the
// lowest bins too (taken plainly, bin 1's minimum would be bin 5's, about
// 7 dB lower, and the estimate 4 dB low; here it is within 2 dB).
TEST(AdaptiveNoise, OnPinkNoiseTheLowestBinsAreTrackedNearTheirLevel) {
  auto s = makeState(0.0, 36.0);
  const std::vector<float> x = pinkNoise(0.01, 3 * test::kRate, 7);
  reduce(*s, x, test::kRate);
  for (int bin = 1; bin <= 6; ++bin) {
    SCOPED_TRACE(bin);
    EXPECT_NEAR(toDb(std::sqrt(adaptiveNoiseVariance(*s, bin) / measuredVariance(x, bin))), 0.0, 2.5);
  }
}

// The hiss of a lead-in bounds the noise estimate for the 8 s of the
// minimum search: a dense chord held for six seconds after it is not learnt
// as noise (a minimum over 4 s would have taken it by then).
TEST(AdaptiveNoise, AChordHeldForSixSecondsAfterALeadInOfHissKeepsItsLevel) {
  EXPECT_NEAR(heldChordLevelDb(6, 8), 0.0, 0.5);
}

// Hiss that starts after a lead-in that is not noise is brought down within
// 0.2 s all the same: after the digital silence of the modules before this
// one, and after a level that rises from far below (a linear-phase filter's
// pre-ringing, a fade-in), whose minima would otherwise hold the estimate
// down for the span of the minimum search.
TEST(AdaptiveNoise, HissAfterALeadInOfSilenceOrOfARisingLevelIsBroughtDownAtOnce) {
  const int rate = test::kRate, lead = rate / 10;
  for (const bool rise : {false, true}) {
    SCOPED_TRACE(rise ? "a rise from -200 dB over 0.1 s" : "50 ms of digital silence");
    std::vector<float> x = whiteNoise(0.01, rate, 9);
    for (int n = 0; n < (rise ? lead : lead / 2); ++n) {
      x[n] = rise ? static_cast<float>(x[n] * std::pow(10.0, -10.0 * (1.0 - double(n) / lead))) : 0.0f;
    }
    auto s = makeState(0.0, 24.0);
    const std::vector<float> y = reduce(*s, x, rate);
    const int from = rate / 5, to = 3 * rate / 5;
    EXPECT_LT(toDb(rms(y, from, to) / rms(x, from, to)), -15.0);
  }
}

}  // namespace
}  // namespace quellix
