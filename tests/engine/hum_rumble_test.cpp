// Hum and rumble filters: notch depths and the rumble response measured as
// steady-state RMS, DC, zero latency, channel independence, and how the
// chain's switches gate the two stages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;

// What one measurement yields: the figure a test checks, and the audio it passes on to be kept if
// the case fails.
struct Measured {
  double lossDb;             // steady-state attenuation, positive = quieter
  std::vector<float> audio;  // input left, output right
};

// Feeds a sine of amplitude 0.5 through one stage and compares the RMS of
// output and input over the last second, after `settleSeconds`.
Measured measureLoss(Processor& p, test::Module stage, double freq, int settleSeconds) {
  const int frames = (settleSeconds + 1) * test::kRate;
  const std::vector<float> x = test::sine(freq, 0.5, frames);
  const std::vector<float> y = test::runModule(p, stage, x, 1);
  // The frequencies tested are whole numbers of hertz, so this one-second window holds whole
  // cycles and no partial cycle skews the RMS.
  const size_t from = static_cast<size_t>(settleSeconds) * test::kRate;
  const double out = test::rms(y, from, y.size());
  // An output of exact zeros counts as infinite loss instead of going through a logarithm of zero.
  // Otherwise the sign is turned round, so an output at half the input's RMS gives about +6 dB.
  const double loss = out == 0 ? std::numeric_limits<double>::infinity()
                               : -test::toDb(out / test::rms(x, from, x.size()));
  return {loss, test::interleave(x, y)};
}

TEST(HumFilter, NotchesTheMainsFrequencyAndItsHarmonicsAndSparesTheRest) {
  struct Case {
    float mains;
    double freq;
    double minLoss;
    double maxLoss;
  };
  // As an upper bound this accepts any depth, even the infinite loss of a silent output.
  const double kDeep = std::numeric_limits<double>::infinity();
  // The cases 1 Hz beside a notch are bounded on both sides, so they pin its width as well as its
  // depth. At 50 Hz mains the notches end with the third harmonic: 200 Hz must pass within 0.05
  // dB.
  const Case cases[] = {
      {50, 50, 80, kDeep},  {50, 100, 80, kDeep}, {50, 150, 80, kDeep}, {50, 49, 3.5, 4.5},
      {50, 51, 3.6, 4.6},   {50, 45, 0.15, 0.35}, {50, 200, -0.05, 0.05}, {50, 1000, -0.05, 0.05},
      {60, 60, 80, kDeep},  {60, 120, 80, kDeep}, {60, 180, 80, kDeep}, {60, 59, 4.6, 5.6},
      {60, 61, 4.6, 5.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freq << " Hz through the " << c.mains << " Hz filter");
    const int failures = test::failuresSoFar();
    // A new processor for each case keeps the filter memory of one frequency out of the next
    // measurement. Filters itself stays off, as the stage is run directly and not through the
    // chain.
    auto p = makeProcessor(1, 16);
    if (c.mains == 50) p->SetHum50On(1);
    else p->SetHum60On(1);
    // Notches this narrow ring for a long time, so the start-up transient gets three seconds to
    // fade before a loss of 80 dB can be read; the rumble filter is given one.
    const Measured m = measureLoss(*p, &Processor::FilterHum, c.freq, 3);
    EXPECT_GE(m.lossDb, c.minLoss);
    EXPECT_LE(m.lossDb, c.maxLoss);
    test::keepAudioIfFailed(std::to_string(static_cast<int>(c.mains)) + "Hz-filter-" +
                                std::to_string(static_cast<int>(c.freq)) + "Hz",
                            m.audio, 2, test::kRate, failures);
  }
}

TEST(RumbleFilter, FollowsTheResponseTableWithANullAt40Hz) {
  struct Case {
    double freq;
    double responseDb;
  };
  const Case cases[] = {{5, -0.3},   {10, -1.1},  {20, -4.4},   {30, -11.0},  {60, -8.3},
                        {80, -4.4},  {100, -2.8}, {160, -1.05}, {300, -0.26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freq << " Hz");
    const int failures = test::failuresSoFar();
    auto p = makeProcessor(1, 16);
    const Measured m = measureLoss(*p, &Processor::FilterRumble, c.freq, 1);
    // The table holds responses and lossDb is a loss, hence the minus: at 20 Hz a loss between
    // 4.25 and 4.55 dB passes.
    EXPECT_NEAR(-m.lossDb, c.responseDb, 0.15);
    test::keepAudioIfFailed(std::to_string(static_cast<int>(c.freq)) + "Hz", m.audio, 2,
                            test::kRate, failures);
  }
  const int failures = test::failuresSoFar();
  auto p = makeProcessor(1, 16);
  const Measured null = measureLoss(*p, &Processor::FilterRumble, 40, 1);
  // So close to a null a tolerance in dB would mean little, so 40 Hz is kept out of the table and
  // only has to lose more than 60 dB.
  EXPECT_GT(null.lossDb, 60.0);
  test::keepAudioIfFailed("40Hz", null.audio, 2, test::kRate, failures);
}

TEST(HumAndRumble, TheFirstOutputAfterResetIsTheInputAndDcPassesUnchanged) {
  for (test::Module stage : {&Processor::FilterHum, &Processor::FilterRumble}) {
    auto p = makeProcessor(1, 16);
    p->SetHum50On(1);
    const std::vector<float> dc(4 * test::kRate, 0.3173f);
    const std::vector<float> y = test::runModule(*p, stage, dc, 1);
    // Exact equality on the first sample rules out both a delay and a fade-in. The last sample,
    // four seconds on, is allowed a small rounding error.
    EXPECT_EQ(y[0], 0.3173f);
    EXPECT_NEAR(y.back(), 0.3173f, 1e-5);
  }
}

TEST(HumAndRumble, StereoChannelsAreFilteredAlikeAndIndependently) {
  Noise noise(4);
  std::vector<float> signal(20000);
  for (float& v : signal) v = static_cast<float>(0.4 * noise.next());
  const std::vector<float> silence(signal.size(), 0.0f);
  for (test::Module stage : {&Processor::FilterHum, &Processor::FilterRumble}) {
    auto p = makeProcessor(2, 16);
    const std::vector<float> same = test::runModule(*p, stage, test::interleave(signal, signal), 2);
    // The channels are compared exactly, as equal input through the same arithmetic must give
    // equal floats.
    EXPECT_EQ(test::channelOf(same, 0, 2), test::channelOf(same, 1, 2));
    auto q = makeProcessor(2, 16);
    const std::vector<float> right =
        test::runModule(*q, stage, test::interleave(silence, signal), 2);
    // Any leak from the right channel would show as a non-zero sample here. The next check is the
    // converse: the right output must not depend on what the left one carries.
    EXPECT_EQ(test::channelOf(right, 0, 2), silence);
    EXPECT_EQ(test::channelOf(right, 1, 2), test::channelOf(same, 1, 2));
  }
}

// A 16-bit mono tone with a little noise. The seed comes from the arguments, so equal calls give
// equal bytes, while the blocks used below get different noise: 25 Hz at phase 1.0 seeds with
// 25010.
std::vector<uint8_t> block(double freq, int frames, double phase) {
  std::vector<float> x = test::sine(freq, 0.4, frames, test::kRate, phase);
  Noise noise(static_cast<uint64_t>(freq * 1000 + phase * 10));
  for (float& v : x) v += static_cast<float>(0.05 * noise.next());
  return test::toPcm16Bytes(x);
}

TEST(ChainFilters, FiltersOffWithRumbleOnStopsTheRumbleFilterAndResumesItsMemory) {
  const std::vector<uint8_t> first = block(30, 4096, 0.0);
  const std::vector<uint8_t> second = block(25, 3000, 1.0);
  const std::vector<uint8_t> third = block(35, 4096, 2.0);

  auto p = makeProcessor(1, 16);
  p->SetFiltersOn(1);
  p->SetRumbleOn(1);
  test::processInCalls(*p, first, 1024);
  p->SetFiltersOn(0);
  // Rumble is still switched on here, yet the bytes must come through unchanged.
  EXPECT_EQ(test::processInCalls(*p, second, 1024), second);
  p->SetFiltersOn(1);
  const std::vector<uint8_t> resumed = test::processInCalls(*p, third, 1024);

  auto uninterrupted = makeProcessor(1, 16);
  uninterrupted->SetFiltersOn(1);
  uninterrupted->SetRumbleOn(1);
  test::processInCalls(*uninterrupted, first, 1024);
  // This processor never saw the second block, so equality shows that the filter's memory stood
  // still while Filters was off, neither advanced nor cleared.
  EXPECT_EQ(resumed, test::processInCalls(*uninterrupted, third, 1024));

  auto fresh = makeProcessor(1, 16);  // the memory matters at all
  fresh->SetFiltersOn(1);
  fresh->SetRumbleOn(1);
  EXPECT_NE(resumed, test::processInCalls(*fresh, third, 1024));
}

// Measures loss through the whole chain, over the last of four seconds. It needs a mono 16-bit
// processor, as frames are used directly as sample indices. The input is decoded back from its
// bytes so that both sides of the ratio have been rounded to 16 bits.
double chainLossDb(Processor& p, double freq) {
  const int frames = 4 * test::kRate;
  const std::vector<uint8_t> in = test::toPcm16Bytes(test::sine(freq, 0.5, frames));
  const std::vector<float> x = test::fromPcm16Bytes(in);
  const std::vector<float> y = test::fromPcm16Bytes(test::processInCalls(p, in, 4096));
  const double out = test::rms(y, 3 * test::kRate, frames);
  return out == 0 ? std::numeric_limits<double>::infinity()
                  : -test::toDb(out / test::rms(x, 3 * test::kRate, frames));
}

TEST(ChainFilters, WithBothHumSwitchesOnOneStageRunsAtTheFrequencySwitchedOnLast) {
  auto lastFifty = [] {
    auto p = makeProcessor(1, 16);
    p->SetFiltersOn(1);
    p->SetHum60On(1);
    p->SetHum50On(1);
    return p;
  };
  auto p = lastFifty();
  EXPECT_EQ(p->filters.humFrequency.load(), 50.0f);
  // Two stages at 50 Hz would take about 8 dB off 49 Hz; one at 60 Hz
  // would leave it nearly alone.
  const double at49 = chainLossDb(*p, 49);
  EXPECT_GT(at49, 3.5);
  EXPECT_LT(at49, 4.5);
  // Rebuilt before each measurement, so that no filter memory is carried over from the previous
  // tone.
  p = lastFifty();
  EXPECT_LT(chainLossDb(*p, 60), 0.3);
  p = lastFifty();
  EXPECT_GT(chainLossDb(*p, 50), 40.0);

  p = lastFifty();
  // The 60 Hz switch was already on, so setting it again must count as switching it on last even
  // though its value does not change.
  p->SetHum60On(1);  // switched on again: now last
  EXPECT_EQ(p->filters.humFrequency.load(), 60.0f);
  EXPECT_GT(chainLossDb(*p, 60), 40.0);
}

TEST(ChainFilters, HumAndRumbleSwitchesDoNothingWhileFiltersIsOff) {
  auto p = makeProcessor(2, 16);
  p->SetHum50On(1);
  p->SetRumbleOn(1);
  // The mono block is read as interleaved stereo, so each channel gets every second sample and
  // hears 100 Hz. That is still a notch of the 50 Hz filter, so a running hum stage would change
  // the bytes.
  const std::vector<uint8_t> in = block(50, 8192, 0.5);
  EXPECT_EQ(test::processInCalls(*p, in, 4096), in);
}

}  // namespace
}  // namespace quellix
