// The adaptive click removal alone, on its own state record.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/adaptive_clicks.h"
#include "engine/repair_log.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::Noise;
using test::rms;
using test::toDb;

std::unique_ptr<AdaptiveClicksState> makeState(double deviations = 8.0) {
  auto s = std::make_unique<AdaptiveClicksState>();
  adaptiveClicksInit(*s);
  adaptiveClicksSetThreshold(*s, deviations);
  return s;
}

// Mono through the module in calls of 300 frames, flushed with silence and
// shifted back by the delay, so out[n] answers in[n].
std::vector<float> repair(AdaptiveClicksState& s, const std::vector<float>& in, int rate) {
  std::vector<float> padded(in);
  padded.resize(in.size() + kClickLatency, 0.0f);
  std::vector<float> out(padded.size());
  for (size_t at = 0; at < padded.size(); at += 300) {
    const int n = static_cast<int>(std::min<size_t>(300, padded.size() - at));
    adaptiveClicksProcess(s, rate, padded.data() + at, out.data() + at, 1, n);
  }
  return std::vector<float>(out.begin() + kClickLatency, out.end());
}

// Music-like material: three partials with a slow envelope and a little hiss.
std::vector<float> music(int frames, int rate, uint64_t seed) {
  Noise noise(seed);
  std::vector<float> x(static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
    x[n] = static_cast<float>(envelope * (0.25 * std::sin(2 * M_PI * 220 * t) +
                                          0.12 * std::sin(2 * M_PI * 331 * t + 1) +
                                          0.06 * std::sin(2 * M_PI * 1250 * t + 2)) +
                              0.001 * noise.next());
  }
  return x;
}

double largestError(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to) {
  double e = 0;
  for (size_t n = from; n < to && n < a.size(); ++n) e = std::max(e, std::fabs(double(a[n]) - b[n]));
  return e;
}

TEST(AdaptiveClicks, CleanMaterialComesThroughUntouchedAndDelayedByItsLatency) {
  for (const int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    auto s = makeState();
    const std::vector<float> x = music(2 * rate, rate, 1);
    const std::vector<float> y = repair(*s, x, rate);
    EXPECT_EQ(largestError(x, y, 0, x.size()), 0.0);
  }
}

// Clicks of several widths and shapes in music are found and the damaged
// samples rebuilt: the error left is at least 20 dB below the click.
TEST(AdaptiveClicks, ClicksOfOneToFortySamplesAreRepairedAtEveryRate) {
  struct Click {
    int width;
    double height;
    bool oneSided;
  };
  const Click clicks[] = {{1, 0.6, false}, {3, -0.5, false}, {8, 0.4, true}, {16, 0.5, false}, {40, 0.4, false}};
  for (const int rate : {8000, 44100, 192000}) {
    for (const Click& c : clicks) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, width " << c.width);
      auto s = makeState();
      const std::vector<float> clean = music(rate, rate, 2);
      std::vector<float> x = clean;
      const int at = rate / 2;
      for (int k = 0; k < c.width; ++k) {
        const double shape = c.oneSided ? 1.0 : std::cos(M_PI * k / std::max(1, c.width - 1) * 3);
        x[at + k] += static_cast<float>(c.height * shape * std::exp(-2.0 * k / c.width));
      }
      const std::vector<float> y = repair(*s, x, rate);
      EXPECT_GE(s->acRepairs, 1);
      EXPECT_LT(largestError(y, clean, at - 64, at + c.width + 64), std::fabs(c.height) * 0.1);
    }
  }
}

TEST(AdaptiveClicks, AClickOnTheFirstOrTheLastSampleIsRepaired) {
  const int frames = test::kRate;
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "last sample" : "first sample");
    auto s = makeState();
    const std::vector<float> clean = music(frames, test::kRate, 3);
    std::vector<float> x = clean;
    const size_t at = last ? x.size() - 1 : 0;
    x[at] += 0.7f;
    const std::vector<float> y = repair(*s, x, test::kRate);
    EXPECT_LT(std::fabs(y[at] - clean[at]), 0.07);
    EXPECT_EQ(largestError(y, clean, last ? 0 : 8, last ? at - 8 : x.size()), 0.0) << "the rest is untouched";
  }
}

// A burst beyond the longest repair is no click: it is not cut into repaired
// pieces (a stray flag on one of its peaks may still be repaired).
TEST(AdaptiveClicks, ABurstLongerThanTheLongestRepairIsLeftAsItIs) {
  auto s = makeState();
  const std::vector<float> clean = music(test::kRate, test::kRate, 4);
  std::vector<float> x = clean;
  Noise noise(5);
  const int at = test::kRate / 2, length = test::kRate / 50;  // 20 ms, twice the longest repair
  for (int k = 0; k < length; ++k) x[at + k] += static_cast<float>(0.5 * noise.next());
  const std::vector<float> y = repair(*s, x, test::kRate);
  int changed = 0;
  for (int n = 0; n < test::kRate; ++n) changed += y[n] != x[n];
  EXPECT_LT(changed, length / 50);
  EXPECT_NEAR(toDb(rms(y, at, at + length) / rms(x, at, at + length)), 0.0, 0.1);
  for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(AdaptiveClicks, SilenceDcAndFullScaleNeedNoRepairAndClicksOnThemAreFound) {
  const int frames = test::kRate;
  std::vector<float> square(frames);
  for (int n = 0; n < frames; ++n) square[n] = static_cast<float>(std::sin(2 * M_PI * 100.0 * n / test::kRate));
  struct Case {
    const char* name;
    std::vector<float> signal;
  };
  const Case cases[] = {
      {"silence", std::vector<float>(frames, 0.0f)},
      {"DC", std::vector<float>(frames, 0.5f)},
      {"full-scale sine", square},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = makeState();
    EXPECT_EQ(largestError(repair(*s, c.signal, test::kRate), c.signal, 0, frames), 0.0);

    auto t = makeState();
    std::vector<float> x = c.signal;
    x[frames / 2] = x[frames / 2] > 0.0f ? -0.5f : 0.5f;
    const std::vector<float> y = repair(*t, x, test::kRate);
    EXPECT_LT(std::fabs(y[frames / 2] - c.signal[frames / 2]), 0.05);
  }
}

// Mean squared error of y against clean over [from, to), in dB.
double errorDb(const std::vector<float>& y, const std::vector<float>& clean, size_t from, size_t to) {
  double sum = 0;
  for (size_t n = from; n < to; ++n) sum += (double(y[n]) - clean[n]) * (double(y[n]) - clean[n]);
  return 10 * std::log10(sum / double(to - from) + 1e-30);
}

// The residual of a click rings on for the model's order after it; the
// repair stops with the click (its width and the widening, not 32 samples
// more), so less of the music around it is replaced.
TEST(AdaptiveClicks, ARepairCoversTheClickAndNotTheRingingOfItsResidual) {
  for (const int width : {1, 4, 16, 32}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    auto s = makeState();
    RepairLog log;
    s->acLog = &log;
    const std::vector<float> clean = music(test::kRate, test::kRate, 6);
    std::vector<float> x = clean;
    const int at = test::kRate / 2 + 100;
    for (int k = 0; k < width; ++k) x[at + k] += (k % 2 ? -0.3f : 0.4f);
    const std::vector<float> y = repair(*s, x, test::kRate);
    RepairEvent events[8];
    uint64_t next = 0;
    const size_t count = readRepairs(log, next, events, 8);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(events[count - 1].frame, test::kRate) << "the step into the flush's silence";
    ASSERT_EQ(count, 2u);
    EXPECT_LE(events[0].frame, at);
    EXPECT_GE(events[0].frame + events[0].length, at + width);
    EXPECT_LE(events[0].length, width + 8);
    EXPECT_LT(largestError(y, clean, at - 64, at + width + 64), 0.04);
  }
}

// A loud burst over a quiet passage dominates the model fitted over it; the
// model fitted again to the repaired window rebuilds the passage beneath.
TEST(AdaptiveClicks, ALoudBurstOverAQuietPassageIsRebuiltWithTheModelFittedAgain) {
  auto s = makeState();
  std::vector<float> clean = music(test::kRate, test::kRate, 7);
  for (float& v : clean) v *= 0.03f;
  std::vector<float> x = clean;
  Noise noise(8);
  const int at = test::kRate / 2, width = 36;
  for (int k = 0; k < width; ++k) x[at + k] += static_cast<float>(0.5 * noise.next() * std::sin(M_PI * (k + 0.5) / width));
  const std::vector<float> y = repair(*s, x, test::kRate);
  const size_t from = at - 44, to = at + width + 44;  // the click and 1 ms either side
  EXPECT_LT(errorDb(y, clean, from, to) - errorDb(x, clean, from, to), -60.0);
}

// Crackle: 60 clicks a second of 1 to 4 samples, 24 to 42 dB below the
// music's peak (the smallest near its hiss). At least two thirds are
// repaired, and the file gains at least 10 dB.
TEST(AdaptiveClicks, DenseCrackleIsRepairedClickByClick) {
  for (const int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    auto s = makeState();
    const std::vector<float> clean = music(2 * rate, rate, 9);
    std::vector<float> x = clean;
    Noise noise(10);
    const int gap = rate / 60;
    int clicks = 0;
    for (int at = rate / 4; at + gap < 2 * rate; at += gap, ++clicks) {
      const int width = 1 + static_cast<int>(std::fabs(noise.next()) * 4);
      const double height = 0.43 * std::pow(10.0, (-24.0 - 18.0 * std::fabs(noise.next())) / 20.0);
      const int place = at + static_cast<int>(std::fabs(noise.next()) * gap / 4);
      for (int k = 0; k < width; ++k) x[place + k] += static_cast<float>(noise.next() > 0 ? height : -height);
    }
    const std::vector<float> y = repair(*s, x, rate);
    const double gain = errorDb(x, clean, 0, clean.size()) - errorDb(y, clean, 0, clean.size());
    EXPECT_GT(gain, 10.0);
    EXPECT_GE(3 * s->acRepairs, 2 * clicks);
  }
}

// Stereo through the module in calls of `block` frames (flushed and shifted
// back by the delay, as repair() does).
std::vector<float> repairStereo(AdaptiveClicksState& s, const std::vector<float>& in, int rate, int block) {
  std::vector<float> padded(in);
  padded.resize(in.size() + 2 * kClickLatency, 0.0f);
  std::vector<float> out(padded.size());
  const size_t frames = padded.size() / 2;
  for (size_t at = 0; at < frames; at += block) {
    const int n = static_cast<int>(std::min<size_t>(block, frames - at));
    adaptiveClicksProcess(s, rate, padded.data() + 2 * at, out.data() + 2 * at, 2, n);
  }
  return std::vector<float>(out.begin() + 2 * kClickLatency, out.end());
}

// The delay line goes in pieces up to each window's boundary: however the
// stream is cut into calls, the output is the same, sample for sample, at
// every rate (blocks of the local deviation from 128 to 512 samples).
TEST(AdaptiveClicks, TheOutputDoesNotDependOnHowTheStreamIsCut) {
  for (const int rate : {8000, 44100, 192000}) {
    const int frames = rate;
    std::vector<float> left = music(frames, rate, 11), right = music(frames, rate, 12);
    for (int at = 1000; at < frames; at += 3001) {
      left[at] += 0.3f;
      right[at + 1] -= 0.2f;
    }
    const std::vector<float> x = test::interleave(left, right);
    auto whole = makeState();
    const std::vector<float> reference = repairStereo(*whole, x, rate, 1 << 20);
    EXPECT_GT(whole->acRepairs, 0);
    for (const int block : {1, 511, 2048, 4097}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, calls of " << block);
      auto s = makeState();
      EXPECT_EQ(repairStereo(*s, x, rate, block), reference);
      EXPECT_EQ(s->acRepairs, whole->acRepairs);
    }
  }
}

// A click is in both channels of a stereo recording, if not always above the
// limit in both: a click that one channel alone lets pass (the largest such
// of a row of heights) is repaired there when the other channel found it.
TEST(AdaptiveClicks, AStereoClickBelowTheLimitInOneChannelIsRepairedWhereTheOtherFoundIt) {
  const int frames = test::kRate, at = test::kRate / 2 + 300, width = 3;
  const std::vector<float> left = music(frames, test::kRate, 13), right = music(frames, test::kRate, 14);
  double missed = 0.0;
  for (double height = 0.05; height > 1e-4 && missed == 0.0; height /= 1.25) {
    std::vector<float> x = right;
    for (int k = 0; k < width; ++k) x[at + k] += static_cast<float>(height);
    auto s = makeState();
    if (largestError(repair(*s, x, test::kRate), x, at, at + width) == 0.0) missed = height;
  }
  ASSERT_GT(missed, 0.0) << "some height passes one channel alone";
  std::vector<float> l = left, r = right;
  for (int k = 0; k < width; ++k) {
    l[at + k] += 0.3f;
    r[at + k] += static_cast<float>(missed);
  }
  auto s = makeState();
  const std::vector<float> y = repairStereo(*s, test::interleave(l, r), test::kRate, 300);
  std::vector<float> yRight(frames), xRight(r);
  for (int n = 0; n < frames; ++n) yRight[n] = y[2 * n + 1];
  EXPECT_LT(errorDb(yRight, right, at - 44, at + width + 44), errorDb(xRight, right, at - 44, at + width + 44) - 10.0);
}

// The flag limit follows each block also after the window: a click at a
// window's end, just before a passage fading in to 30 dB louder, is repaired
// on its own instead of running on into the loud passage (and being left as a
// burst too long to repair); the loud passage is left as it is.
TEST(AdaptiveClicks, AClickJustBeforeALouderPassageIsRepairedOnItsOwn) {
  const int windowStart = 7 * kClickWindow - kClickLatency;  // a window's first frame
  const int loud = windowStart + kClickWindow, fade = 64, at = loud - 30;
  std::vector<float> clean = music(test::kRate, test::kRate, 15);
  for (int n = 0; n < loud + fade; ++n) {
    const double rise = n < loud ? 0.0 : 0.5 - 0.5 * std::cos(M_PI * (n - loud) / fade);
    clean[n] *= static_cast<float>(0.03 + 0.97 * rise);
  }
  std::vector<float> x = clean;
  for (int k = 0; k < 4; ++k) x[at + k] += (k % 2 ? -0.05f : 0.06f);
  auto s = makeState();
  const std::vector<float> y = repair(*s, x, test::kRate);
  EXPECT_LT(errorDb(y, clean, at - 44, at + 48), errorDb(x, clean, at - 44, at + 48) - 20.0);
  EXPECT_EQ(largestError(y, x, loud, loud + 4096), 0.0);
}

}  // namespace
}  // namespace quellix
