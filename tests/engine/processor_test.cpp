// The Processor's block entry point: format handling, conversions, output
// gain and clipping, pass-through, peaks and meters, latencies, and the
// promise that Process allocates nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/processor.h"
#include "engine/wave_format.h"
#include "tests/engine/allocation_counter.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;
using Format = test::StreamFormat;

// The name becomes the suffix of each parameterised test through formatName, so a new entry needs
// a unique name that is valid in a test name.
const Format kFormats[] = {{"Mono8", 1, 8}, {"Stereo8", 2, 8}, {"Mono16", 1, 16}, {"Stereo16", 2, 16}};

std::string formatName(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

// Every sample value of the format, `copies` times, each copy in its own
// deterministic order.
std::vector<int> everyValue(int bits, int copies, uint64_t seed) {
  // 8-bit PCM is unsigned with its midpoint at 128, while 16-bit PCM is signed, so the two ranges
  // start at different places.
  const int lo = bits == 8 ? 0 : -32768;
  const int count = bits == 8 ? 256 : 65536;
  std::vector<int> all;
  Noise noise(seed);
  for (int c = 0; c < copies; ++c) {
    std::vector<int> one(count);
    std::iota(one.begin(), one.end(), lo);
    // A Fisher-Yates shuffle working down from the end. A fixed seed gives the same order on every
    // run, so a failing sample index can be reproduced.
    for (int i = count - 1; i > 0; --i) {
      // Maps next(), taken as lying in -1 to 1, onto 0 to i. The final modulo matters at the upper
      // edge: a draw of exactly 1 gives i + 1, which wraps to 0 instead of indexing past the
      // unshuffled part.
      const int j = static_cast<int>((noise.next() + 1.0) * 0.5 * (i + 1)) % (i + 1);
      std::swap(one[i], one[j]);
    }
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Writes 16-bit samples low byte first, as PCM wave data stores them: -20000 is 0xB1E0 and becomes
// E0, B1. Values must already lie in the format's range, because the casts would wrap them
// silently.
std::vector<uint8_t> encode(const std::vector<int>& samples, int bits) {
  std::vector<uint8_t> b;
  for (int s : samples) {
    if (bits == 8) {
      b.push_back(static_cast<uint8_t>(s));
    } else {
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
      b.push_back(static_cast<uint8_t>(u & 0xff));
      b.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return b;
}

// The inverse of encode. Going through uint16_t and then int16_t restores the sign, so FF FF
// becomes 65535 and then -1. An odd last byte of 16-bit data is dropped.
std::vector<int> decode(const std::vector<uint8_t>& bytes, int bits) {
  std::vector<int> s;
  if (bits == 8) return std::vector<int>(bytes.begin(), bytes.end());
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    s.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
  }
  return s;
}

// A PCM value as the chain holds it: (value + 1e-25) scaled, stored as float.
float toChainFloat(int value, int bits) {
  // The 1e-25 survives only where the centred value is 0: there the result is a tiny positive
  // number instead of zero. Next to a value of 1 or more it vanishes in double rounding, so other
  // samples scale exactly.
  return bits == 8 ? static_cast<float>((value - 128 + 1e-25) * 0x1p-7)
                   : static_cast<float>((value + 1e-25) * 0x1p-15);
}

// What the output stage writes for a chain value x at the given gain; the
// running peak is raised to |x * gain| where that is larger.
int outputValue(float x, double gain, int bits, float* peak) {
  // The product stays in double until the peak or the output value is stored. Tests compare peaks
  // with exact equality, so moving the narrowing to float could break them.
  const double v = x * gain;
  // The peak is taken before clipping, so it can exceed 1.0. That is how a meter can read more
  // than 255.
  if (std::fabs(v) > *peak) *peak = static_cast<float>(std::fabs(v));
  if (bits == 8) {
    // The offset is the midpoint 128 plus one half, so the truncating cast at the end rounds to
    // nearest. At level 0 an input of 129 gives 7.94 + 128.5 = 136.44 and is written as 136.
    const float t = static_cast<float>(v * 128.0 + 128.5);
    if (t > 255.0f) return 255;
    if (t < 0.0f) return 0;
    return static_cast<int>(t);
  }
  // Unlike the 8-bit branch there is no half added, so the cast truncates toward zero on both
  // sides: 10000 at level 99 is 1258.9 and gives 1258, and -10000 gives -1258.
  const float t = static_cast<float>(v * 32768.0);
  if (t > 32767.0f) return 32767;
  if (t < -32768.0f) return -32768;
  return static_cast<int>(t);
}

// The Reset test relies on two of these values: attenuation 30 must yield a floor gain of 0.1, and
// the 50 Hz switch must yield a hum frequency of 50. Output levels and the processing switch are
// left as they were.
void switchEveryModuleOn(Processor& p) {
  p.SetPopOn(1);
  p.SetNoiseReductionOn(1);
  p.SetFiltersOn(1);
  p.SetHum50On(1);
  p.SetRumbleOn(1);
  p.SetAttenuation(30);
  p.SetThreshold(54);
}

class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, EveryModuleOffAtUnityReturnsTheInputBytes) {
  const Format f = GetParam();
  auto p = makeProcessor(f.channels, f.bits);
  // The copies make the stream span several blocks: nine 8-bit copies are 2304 samples, two 16-bit
  // copies are 131072.
  const std::vector<uint8_t> in = encode(everyValue(f.bits, f.bits == 8 ? 9 : 2, 7), f.bits);

  EXPECT_EQ(test::processInCalls(*p, in), in);
  // 1000 bytes is a whole number of frames in all four formats but no multiple of 1024, so call
  // boundaries fall at changing places in the data. The same processor is used again, so nothing
  // left by the first run may alter the second.
  EXPECT_EQ(test::processInCalls(*p, in, 1000), in);

  // In place, through the streaming code's entry point.
  std::vector<uint8_t> data = in;
  // gProcessor does not own the object. It has to be set before ProcessBuffer is called and
  // cleared again before p is destroyed at the end of the test, or it would dangle.
  gProcessor = p.get();
  for (size_t at = 0; at < data.size(); at += 1024) {
    // The last piece may be short: 2304 bytes go through as 1024, 1024 and 256.
    ProcessBuffer(data.data() + at, static_cast<int32_t>(std::min<size_t>(1024, data.size() - at)));
  }
  gProcessor = nullptr;
  EXPECT_EQ(data, in);
}

TEST_P(EveryFormat, EveryValueAtEveryLevelPairFollowsTheOutputFormula) {
  const Format f = GetParam();
  // Each pair is left level, then right. 49 is unity, 0 the loudest entry and 99 the quietest, so
  // swapped channels show up in the unequal pairs.
  const int levelPairs[][2] = {{49, 49}, {0, 99}, {48, 50}, {99, 0}, {10, 70}};
  std::vector<int> values = everyValue(f.bits, f.bits == 8 ? 12 : 1, 11);
  if (f.channels == 2) {
    // Left runs through every value in order, right through a shuffled copy.
    std::vector<int> left = values;
    // Sorting one side gives the two channels different values in most frames, so a sample taken
    // from the other channel becomes visible. The result is interleaved, which doubles the number
    // of samples.
    std::sort(left.begin(), left.end());
    std::vector<int> both;
    for (size_t n = 0; n < values.size(); ++n) {
      both.push_back(left[n]);
      both.push_back(values[n]);
    }
    values = both;
  }
  const std::vector<uint8_t> in = encode(values, f.bits);

  for (const auto& levels : levelPairs) {
    SCOPED_TRACE(testing::Message() << "levels " << levels[0] << "/" << levels[1]);
    auto p = makeProcessor(f.channels, f.bits);
    p->SetOutputLevelLeft(levels[0]);
    p->SetOutputLevelRight(levels[1]);
    const std::vector<int> out = decode(test::processInCalls(*p, in), f.bits);

    // Starting at the floor means a channel that receives no samples is expected to report
    // kPeakFloor, as the right peak of a mono stream must.
    float peak[2] = {kPeakFloor, kPeakFloor};
    size_t mismatches = 0;
    for (size_t n = 0; n < values.size(); ++n) {
      const int c = static_cast<int>(n % f.channels);
      // A mono stream uses the left level only.
      const double gain = p->outputGain[levels[c]];
      const int expected = outputValue(toChainFloat(values[n], f.bits), gain, f.bits, &peak[c]);
      // The counter goes up only when the values differ, because && stops before it otherwise. The
      // first five differences are printed in full, the rest are just counted, which keeps the log
      // readable with up to 131072 samples.
      if (out[n] != expected && ++mismatches <= 5) {
        ADD_FAILURE() << "sample " << n << " in " << values[n] << ": expected " << expected
                      << ", got " << out[n];
      }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(p->peakLeft.load(), peak[0]);
    EXPECT_EQ(p->peakRight.load(), f.channels == 2 ? peak[1] : kPeakFloor);
  }
}

TEST_P(EveryFormat, OutSwitchCopiesTheBytesWhateverLevelsAndModulesAndMetersTheInput) {
  const Format f = GetParam();
  auto p = makeProcessor(f.channels, f.bits);
  switchEveryModuleOn(*p);
  // The extreme levels would change nearly every byte if the gain stage still ran with the switch
  // off.
  p->SetOutputLevelLeft(0);
  p->SetOutputLevelRight(99);
  p->SetProcessingOn(0);
  const std::vector<int> values = everyValue(f.bits, f.bits == 8 ? 9 : 1, 3);
  const std::vector<uint8_t> in = encode(values, f.bits);

  EXPECT_EQ(test::processInCalls(*p, in, 1024), in);

  // The meters show the input of the last call: put a known peak in it.
  std::vector<int> last(f.channels * 300, f.bits == 8 ? 128 : 0);
  // Peaks are magnitudes relative to the midpoint: the 8-bit value 28 is -100 from 128 and reads
  // 100/128. The left value sits in frame 17 and the right one in frame 200, at the odd index of
  // an interleaved pair.
  last[f.channels * 17] = f.bits == 8 ? 28 : -20000;        // left or mono
  if (f.channels == 2) last[2 * 200 + 1] = f.bits == 8 ? 211 : 12345;
  const std::vector<uint8_t> lastBytes = encode(last, f.bits);
  EXPECT_EQ(test::processInCalls(*p, lastBytes), lastBytes);
  EXPECT_EQ(p->peakLeft.load(), f.bits == 8 ? 100.0f / 128 : 20000.0f / 32768);
  EXPECT_EQ(p->peakRight.load(),
            f.channels == 1 ? kPeakFloor : (f.bits == 8 ? 83.0f / 128 : 12345.0f / 32768));

  // Pass-through leaves every module's history alone.
  EXPECT_EQ(p->pops.popWritePos, 0);
  // 0 and 512 are the positions a fresh or reset processor holds, so equality here means noise
  // reduction has not advanced at all.
  EXPECT_EQ(p->noise.nrPosA, 0);
  EXPECT_EQ(p->noise.nrPosB, 512);
  EXPECT_EQ(p->filters.humLow[0][0], 0.0f);
  EXPECT_EQ(p->filters.rumbleLow[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFormats), formatName);

// The formula gives steps of 20/55 = 0.364 dB and would put entry 49 at +0.182 dB. That entry is
// set to exactly 1.0 instead, which makes the bit-exact tests possible and leaves uneven steps
// beside it: 0.545 dB above and 0.182 dB below.
TEST(OutputGain, TableRunsFromPlus18ToMinus18DbWithUnityAt49) {
  auto p = makeProcessor(1, 16);
  EXPECT_EQ(p->outputGain[49], 1.0);
  EXPECT_NEAR(p->outputGain[0], 7.943282, 1e-6);
  EXPECT_NEAR(p->outputGain[99], 0.1258925, 1e-7);
  EXPECT_NEAR(test::toDb(p->outputGain[48]), 0.545, 0.001);
  EXPECT_NEAR(test::toDb(p->outputGain[50]), -0.182, 0.001);
  for (int i = 0; i < kOutputLevels; ++i) {
    if (i == 49) continue;
    EXPECT_DOUBLE_EQ(p->outputGain[i], std::pow(10.0, 0.9 - i / 55.0)) << "entry " << i;
  }
}

TEST(OutputGain, FullScaleClipsAtPlus18DbWhileTheMeterReadsAbove255) {
  struct Case {
    int bits;
    int level;
    std::vector<int> in;
    std::vector<int> out;
    int meter;
  };
  // Meter values are 255 + 70.83 * log10(peak), truncated. At level 0 a full-scale input peaks at
  // 7.943, giving 318.75 and so 318. In the last row 10000 / 32768 * 0.1259 = 0.0384 gives 154.7
  // and so 154.
  const Case cases[] = {
      {8, 0, {255, 0, 128, 129, 127}, {255, 0, 128, 136, 120}, 318},
      {16, 0, {32767, -32768, 0, 1000, -1000}, {32767, -32768, 0, 7943, -7943}, 318},
      {8, 99, {228, 28, 128, 255}, {141, 115, 128, 144}, 191},
      {16, 99, {10000, -10000, 0, 3}, {1258, -1258, 0, 0}, 154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit at level " << c.level);
    auto p = makeProcessor(1, c.bits);
    p->SetOutputLevelLeft(c.level);
    EXPECT_EQ(decode(test::processInCalls(*p, encode(c.in, c.bits)), c.bits), c.out);
    // Starting from -1, which no meter reading equals, shows that the getter really wrote its
    // result.
    int32_t meter = -1;
    EXPECT_EQ(p->GetMeterLeft(&meter), 0);
    EXPECT_EQ(meter, c.meter);
  }
}

TEST(OutputGain, LevelsOutsideTheTableAreClampedToItsEnds) {
  // Each pair is the level passed in and the table index it must behave like. The INT32 limits
  // catch index arithmetic that would overflow before the clamp.
  const int32_t levels[][2] = {{-1, 0},      {-1000, 0},       {INT32_MIN, 0},
                               {100, 99},    {1000, 99},       {INT32_MAX, 99}};
  std::vector<int> values;
  // A stride of 97 samples the whole range with 676 values. The count is even, so it forms 338
  // whole stereo frames.
  for (int s = -32768; s < 32768; s += 97) values.push_back(s);
  const std::vector<uint8_t> in = encode(values, 16);
  for (const auto& l : levels) {
    SCOPED_TRACE(testing::Message() << "level " << l[0]);
    // The expectation comes from a second processor set to the table's end, so this test needs no
    // copy of the output formula.
    auto reference = makeProcessor(2, 16);
    reference->SetOutputLevelLeft(l[1]);
    reference->SetOutputLevelRight(l[1]);
    auto p = makeProcessor(2, 16);
    p->SetOutputLevelLeft(l[0]);
    p->SetOutputLevelRight(l[0]);
    EXPECT_EQ(test::processInCalls(*p, in), test::processInCalls(*reference, in));
    EXPECT_EQ(p->peakLeft.load(), reference->peakLeft.load());
  }
}

TEST(Meter, UnitsAre255AtFullScaleAndZeroAtTheFloor) {
  EXPECT_EQ(meterUnits(1.0f), 255);
  EXPECT_EQ(meterUnits(kPeakFloor), 0);
  EXPECT_EQ(meterUnits(2.0f), 276);   // 255 + 70.83 * 0.30103
  EXPECT_EQ(meterUnits(0.5f), 233);   // truncated from 233.68
  EXPECT_EQ(meterUnits(0.01f), 113);  // -40 dB: 255 - 141.67
  EXPECT_EQ(meterUnits(1e-4f), 0);    // -80 dB, below the -72 dB floor

  auto p = makeProcessor(2, 16);
  // Storing the peaks directly tests the conversion apart from Process. 7.943282 is the peak of a
  // full-scale sample at +18 dB.
  p->peakLeft.store(1.0f);
  p->peakRight.store(7.943282f);
  int32_t left = -1, right = -1;
  EXPECT_EQ(p->GetMeterLeft(&left), 0);
  EXPECT_EQ(p->GetMeterRight(&right), 0);
  EXPECT_EQ(left, 255);
  EXPECT_EQ(right, 318);
}

TEST(Peaks, CoverEveryPassOfAStereoCall) {
  // 4096 bytes of 16-bit stereo are two passes of 512 frames: the left peak
  // sits in the first pass, the right one in the second.
  std::vector<int> s(2048, 100);
  s[2 * 10] = -30000;
  s[2 * 700 + 1] = 25000;
  // This smaller left value lies in the second pass. If a later pass replaced the peak instead of
  // raising it, the left meter would show 20000 rather than 30000.
  s[2 * 1000] = 20000;
  auto p = makeProcessor(2, 16);
  test::processInCalls(*p, encode(s, 16));
  EXPECT_EQ(p->peakLeft.load(), 30000.0f / 32768);
  EXPECT_EQ(p->peakRight.load(), 25000.0f / 32768);
}

TEST(Peaks, AZeroSampleChainCallKeepsThemAndAZeroSamplePassThroughResetsThem) {
  auto p = makeProcessor(1, 16);
  const std::vector<uint8_t> in = encode({-16384, 5}, 16);
  test::processInCalls(*p, in);
  ASSERT_EQ(p->peakLeft.load(), 0.5f);

  // 0xA5 is a marker that the expected output does not contain, so any write to the buffer shows.
  uint8_t out[2] = {0xA5, 0xA5};
  EXPECT_EQ(p->Process(in.data(), 0, out), 0);
  EXPECT_EQ(p->Process(in.data(), 1, out), 0);  // half a 16-bit sample: no samples either
  EXPECT_EQ(p->peakLeft.load(), 0.5f);
  EXPECT_EQ(p->peakRight.load(), kPeakFloor);
  EXPECT_EQ(out[0], 0xA5);

  // The same empty call now takes the pass-through path, which publishes its peaks even when it
  // measured nothing, so the meters drop to 0.
  p->SetProcessingOn(0);
  EXPECT_EQ(p->Process(in.data(), 0, out), 0);
  EXPECT_EQ(p->peakLeft.load(), kPeakFloor);
  EXPECT_EQ(p->peakRight.load(), kPeakFloor);
}

TEST(Peaks, AChainCallOfSamplesButNoWholeFrameSetsThemToTheFloor) {
  // One 16-bit sample of a stereo stream: there are samples, so the call's
  // peaks (the floor, as nothing was measured) replace the old ones.
  auto p = makeProcessor(2, 16);
  test::processInCalls(*p, encode({-16384, 8192}, 16));
  ASSERT_EQ(p->peakLeft.load(), 0.5f);
  // The two bytes are -32768, the largest magnitude possible. Had this half frame been measured,
  // the left peak would be 1.0 and not the floor.
  const uint8_t in[2] = {0x00, 0x80};
  uint8_t out[2] = {0xA5, 0xA5};
  EXPECT_EQ(p->Process(in, 2, out), 0);
  EXPECT_EQ(p->peakLeft.load(), kPeakFloor);
  EXPECT_EQ(p->peakRight.load(), kPeakFloor);
  EXPECT_EQ(out[0], 0xA5);
  EXPECT_EQ(out[1], 0xA5);
}

TEST(Format, ProcessBeforeSetFormatWritesNothing) {
  // Built directly because makeProcessor already sets a format. Pop removal is on so that an
  // unmoved write position proves that no module ran.
  auto p = std::make_unique<Processor>();
  p->SetPopOn(1);
  const std::vector<uint8_t> in(4096, 0x33);
  std::vector<uint8_t> out(4096, 0xA5);
  EXPECT_EQ(p->Process(in.data(), 4096, out.data()), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(4096, 0xA5));
  EXPECT_EQ(p->peakLeft.load(), kPeakFloor);
  EXPECT_EQ(p->pops.popWritePos, 0);

  std::vector<uint8_t> data = in;  // in place the data passes unchanged
  EXPECT_EQ(p->Process(data.data(), 4096, data.data()), 0);
  EXPECT_EQ(data, in);
}

TEST(Format, SetFormatTakesRateChannelsAndBytesPerSample) {
  auto p = std::make_unique<Processor>();
  // The second format differs from the first in all three fields, so a value kept from the earlier
  // call would be noticed. bytesPerSample counts one channel: 2 for 16-bit stereo, not the frame
  // size 4.
  const WaveFormat f = makePcmFormat(22050, 2, 16);
  EXPECT_EQ(p->SetFormat(&f), 0);
  EXPECT_EQ(p->sampleRate, 22050);
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->bytesPerSample, 2);
  const WaveFormat g = makePcmFormat(8000, 1, 8);
  EXPECT_EQ(p->SetFormat(&g), 0);
  EXPECT_EQ(p->sampleRate, 8000);
  EXPECT_EQ(p->channels, 1);
  EXPECT_EQ(p->bytesPerSample, 1);
}

TEST(Format, ANullFormatReturnsEPointerAndChangesNothing) {
  // A null pointer leaves the current stream usable, whereas a refused format clears it to zero,
  // as the next test checks.
  auto p = makeProcessor(2, 16, 48000);
  EXPECT_EQ(p->SetFormat(nullptr), E_POINTER);
  EXPECT_EQ(p->sampleRate, 48000);
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->bytesPerSample, 2);
}

TEST(Format, FormatsTheEngineCannotProcessAreRefusedAndProcessThenDoesNothing) {
  struct Case {
    uint16_t tag;
    uint16_t channels;
    uint16_t bits;
  };
  // Several rows have channel and bit counts that are fine for PCM and differ only in the tag,
  // such as {3, 2, 16} and {2, 1, 16}, so the tag has to be checked by itself.
  const Case refused[] = {
      {1, 0, 16}, {1, 3, 16}, {1, 6, 16}, {1, 1, 0},  {1, 1, 4},      {1, 1, 12},
      {1, 2, 24}, {1, 2, 32}, {3, 1, 32}, {3, 2, 16}, {0xFFFE, 2, 16}, {2, 1, 16},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.channels << " channels, "
                                    << c.bits << " bits");
    // Without an earlier valid format the zeros expected below would prove nothing. They show that
    // a refusal drops the old format, so new data cannot be processed with stale sizes.
    auto p = makeProcessor(2, 16);  // a valid stream first
    WaveFormat f = makePcmFormat(44100, c.channels, c.bits);
    f.formatTag = c.tag;
    const int32_t result = p->SetFormat(&f);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, E_POINTER);
    EXPECT_EQ(p->sampleRate, 0);
    EXPECT_EQ(p->channels, 0);
    EXPECT_EQ(p->bytesPerSample, 0);
    // 1200 bytes hold whole frames of 6, 8 and 12 bytes, so for those layouts the untouched output
    // cannot be put down to a partial frame.
    const std::vector<uint8_t> in(1200, 0x33);
    std::vector<uint8_t> out(1200, 0xA5);
    EXPECT_EQ(p->Process(in.data(), 1200, out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(1200, 0xA5));
  }
}

TEST(Format, ATrailingPartialFrameIsLeftUntouchedAndNotMetered) {
  struct Case {
    int channels;
    int bits;
    int bytes;
    int whole;  // bytes in whole frames
  };
  // The short calls end inside the first pass. The longer ones, such as 4098 bytes or 1024 stereo
  // frames plus half a frame, leave the remainder just after a block boundary, where a loop could
  // go on with nothing whole left to do.
  const Case cases[] = {
      {1, 16, 7, 6},     {2, 16, 6, 4},       {2, 16, 7, 4},       {2, 8, 5, 4},
      {2, 16, 4098, 4096}, {2, 16, 4102, 4100}, {2, 8, 1025, 1024}, {1, 16, 2049, 2048},
  };
  for (int processing = 1; processing >= 0; --processing) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, "
                                      << c.bytes << " bytes, "
                                      << (processing ? "processing" : "pass-through"));
      auto p = makeProcessor(c.channels, c.bits);
      p->SetProcessingOn(processing);
      // Quiet whole frames; the partial frame holds a full-scale value.
      std::vector<uint8_t> in(c.bytes, c.bits == 8 ? 130 : 0x01);
      // The quiet bytes measure at most 2/128 = 0.016, while the partial frame would read close to
      // 1.0. The limit of 0.05 below separates the two clearly.
      for (int i = c.whole; i < c.bytes; ++i) in[i] = c.bits == 8 ? 0 : 0x80;
      std::vector<uint8_t> out(c.bytes, 0xA5);
      {
        // The watchdog covers just this call, so a loop that makes no progress on the leftover
        // bytes ends as a failure and not as a hung test run.
        const test::Watchdog mustReturn(10);
        EXPECT_EQ(p->Process(in.data(), c.bytes, out.data()), 0);
      }
      EXPECT_TRUE(std::equal(in.begin(), in.begin() + c.whole, out.begin()));
      for (int i = c.whole; i < c.bytes; ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i;
      EXPECT_LT(p->peakLeft.load(), 0.05f);
      EXPECT_LT(p->peakRight.load(), 0.05f);
    }
  }
}

TEST(Reset, ClearsModuleHistoryButKeepsSettingsFormatAndPeaks) {
  auto p = makeProcessor(2, 16);
  switchEveryModuleOn(*p);
  p->SetOutputLevelLeft(40);
  Noise noise(5);
  std::vector<float> x(2 * 20000);
  for (float& v : x) v = static_cast<float>(0.3 * noise.next());
  x[2 * 9000] = 0.9f;  // a click, so that a repair fits coefficients
  test::processInCalls(*p, test::toPcm16Bytes(x), 4096);
  const float peakLeft = p->peakLeft.load();
  const float coefficient = p->pops.popChannel[0].popCoefficients[0];
  // A nonzero coefficient proves that a repair ran. Otherwise the later check that Reset keeps it
  // would compare zero with zero.
  ASSERT_NE(coefficient, 0.0f);

  gProcessor = p.get();
  // This entry point takes no argument and acts on gProcessor, which is why the pointer is set
  // just around the call.
  ResetProcessor();
  gProcessor = nullptr;

  EXPECT_EQ(p->pops.popWritePos, 0);
  EXPECT_EQ(p->noise.nrPosA, 0);
  EXPECT_EQ(p->noise.nrPosB, 512);
  EXPECT_EQ(p->filters.humQ, 20.0f);
  for (int c = 0; c < 2; ++c) {
    const PopChannel& ch = p->pops.popChannel[c];
    EXPECT_TRUE(std::all_of(std::begin(ch.popHistory), std::end(ch.popHistory),
                            [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(ch.popPower), std::end(ch.popPower),
                            [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(ch.popSignedPower), std::end(ch.popSignedPower),
                            [](float v) { return v == 0.0f; }));
    EXPECT_EQ(ch.popEnergy, 0.0f);
    EXPECT_EQ(ch.popLastRatio, 0.0f);
    EXPECT_EQ(ch.popSinceOnset, 0);
    EXPECT_EQ(ch.popSinceLast, 0);
    EXPECT_TRUE(std::all_of(std::begin(p->noise.nrGains[c]), std::end(p->noise.nrGains[c]),
                            [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(p->noise.nrFrameA[c]), std::end(p->noise.nrFrameA[c]),
                            [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(p->noise.nrFrameB[c]), std::end(p->noise.nrFrameB[c]),
                            [](float v) { return v == 0.0f; }));
    for (int s = 0; s < kHumSections; ++s) {
      EXPECT_EQ(p->filters.humBand[s][c], 0.0f);
      EXPECT_EQ(p->filters.humLow[s][c], 0.0f);
    }
    EXPECT_EQ(p->filters.rumbleBand[c], 0.0f);
    EXPECT_EQ(p->filters.rumbleLow[c], 0.0f);
  }
  // Kept: coefficients, settings, derived values, format, peaks.
  EXPECT_EQ(p->pops.popChannel[0].popCoefficients[0], coefficient);
  EXPECT_EQ(p->outputLevelLeft.load(), 40);
  EXPECT_EQ(p->popOn.load(), 1);
  EXPECT_EQ(p->attenuationSetting.load(), 30);
  EXPECT_FLOAT_EQ(p->noise.nrFloorGain.load(), 0.1f);
  EXPECT_EQ(p->filters.humFrequency.load(), 50.0f);
  EXPECT_EQ(p->sampleRate, 44100);
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->peakLeft.load(), peakLeft);
}

TEST(Reset, AfterResetTheFirst2048FramesAreSilentWithPopOn) {
  auto p = makeProcessor(2, 16);
  p->SetPopOn(1);
  const std::vector<uint8_t> in =
      test::toPcm16Bytes(test::interleave(test::sine(440, 0.5, 6000), test::sine(300, 0.4, 6000)));
  // Fills the delay line with signal first, so the silence expected after Reset comes from
  // clearing it and not from a new object.
  test::processInCalls(*p, in, 1024);
  p->Reset();
  const std::vector<uint8_t> out = test::processInCalls(*p, in, 1024);
  // A frame is 4 bytes here, so 2048 frames are 8192 zero bytes. The remaining 3952 frames must
  // equal the start of the input, and the input's last 2048 frames stay in the delay line.
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4 * 2048, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(out.begin() + 4 * 2048, out.end(), in.begin()));
}

struct LatencyCase {
  const char* name;
  bool noiseReduction;
  bool pops;
  bool filters;
  // In frames. Latencies add up along the chain: 2048 for pop removal plus 1024 for noise
  // reduction make 3072, and the filters add none.
  int latency;
};

void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }

class ChainLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(ChainLatency, OutputLagsTheInputByTheSwitchedOnModulesLatencies) {
  const LatencyCase c = GetParam();
  auto p = makeProcessor(1, 16);
  p->SetNoiseReductionOn(c.noiseReduction);
  p->SetPopOn(c.pops);
  p->SetFiltersOn(c.filters);
  p->SetHum50On(c.filters);
  p->SetRumbleOn(c.filters);
  // Uniform noise never trips the click detector at the default
  // sensitivity; 40 frames A open the noise-reduction gains fully.
  const int frames = 40 * 1024 + 12000;
  Noise noise(21);
  std::vector<float> x(frames);
  for (float& v : x) v = static_cast<float>(0.3 * noise.next());
  const std::vector<uint8_t> in = test::toPcm16Bytes(x);
  const std::vector<uint8_t> outBytes = test::processInCalls(*p, in, 4096);
  const std::vector<float> y = test::fromPcm16Bytes(outBytes);
  // The input is read back from its PCM bytes, so the comparison uses the rounded samples the
  // processor received and not the original floats.
  const std::vector<float> xq = test::fromPcm16Bytes(in);

  // Measuring over the last 8192 frames keeps clear of the start-up. Even at the largest lag the
  // earliest input used is 52960 - 8192 - 3500 = 41268, which lies beyond the 40 * 1024 = 40960
  // frames allowed for the gains to open.
  const int window = 8192;
  const int end = frames;
  int best = -1;
  double bestCorrelation = -2;
  // The search must reach past the largest expected latency, 3072, so a longer module delay would
  // need a higher limit here.
  for (int lag = 0; lag <= 3500; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int n = end - window; n < end; ++n) {
      xy += static_cast<double>(y[n]) * xq[n - lag];
      xx += static_cast<double>(xq[n - lag]) * xq[n - lag];
      yy += static_cast<double>(y[n]) * y[n];
    }
    // Dividing by both energies keeps r between -1 and 1 whatever the level. The small constant
    // makes a silent output give 0 instead of a division by zero.
    const double r = xy / std::sqrt(xx * yy + 1e-30);
    // Since -2 lies below any correlation, lag 0 is accepted first. The strict comparison keeps
    // the smallest lag on a tie.
    if (r > bestCorrelation) {
      bestCorrelation = r;
      best = lag;
    }
  }
  EXPECT_EQ(best, c.latency);
  EXPECT_GT(bestCorrelation, 0.99);
  if (c.pops && !c.noiseReduction && !c.filters) {
    // Pop removal alone delays without touching a bit.
    EXPECT_TRUE(std::equal(outBytes.begin() + 2 * 2048, outBytes.end(), in.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ChainLatency,
    ::testing::Values(LatencyCase{"NoiseReduction", true, false, false, 1024},
                      LatencyCase{"PopRemoval", false, true, false, 2048},
                      LatencyCase{"PopRemovalAndNoiseReduction", true, true, false, 3072},
                      LatencyCase{"HumAndRumbleFilters", false, false, true, 0},
                      LatencyCase{"EveryModule", true, true, true, 3072}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return info.param.name; });

TEST(Allocation, AProcessorIsOneFixedObjectUnder128KiB) {
  EXPECT_LT(sizeof(Processor), 128u * 1024);
}

TEST(Allocation, TheCounterSeesHeapAllocations) {
  // Writing through a volatile pointer keeps the compiler from removing the paired allocation and
  // release, which it may otherwise do.
  static void* volatile sink;
  test::startCountingAllocations();
  sink = new int[10];
  delete[] static_cast<int*>(sink);
  sink = std::malloc(16);  // what C libraries use
  std::free(sink);
  const long counted = test::stopCountingAllocations();
  // Where the counter cannot see malloc, just the new[] is counted. On such a platform the zero in
  // the next test says nothing about C allocations.
  EXPECT_EQ(counted, test::kCountsCAllocations ? 2 : 1);
}

TEST(Allocation, ProcessAndResetAllocateNothingWithEveryModuleOn) {
  auto p = makeProcessor(2, 16);
  switchEveryModuleOn(*p);
  const int frames = 3 * 44100;
  Noise noise(9);
  std::vector<float> left = test::sine(440, 0.2, frames);
  std::vector<float> right = test::sine(50, 0.1, frames);
  for (int n = 0; n < frames; ++n) {
    left[n] += static_cast<float>(0.01 * noise.next());
    // A 20 Hz component on top of the 50 Hz sine gives both the rumble and the hum filter
    // something to work on.
    right[n] += static_cast<float>(0.01 * noise.next() + 0.05 * std::sin(2 * M_PI * 20 * n / 44100.0));
    // One click every quarter of a second, from frame 5000 on: 12 in the 132300 frames, with
    // opposite signs in the two channels.
    if (n % 11025 == 5000) {
      left[n] += 0.6f;
      right[n] -= 0.6f;
    }
  }
  std::vector<uint8_t> data = test::toPcm16Bytes(test::interleave(left, right));
  const float before = p->pops.popChannel[1].popCoefficients[0];

  test::startCountingAllocations();
  // Results are gathered with |= and checked after counting stops, because the test macros might
  // allocate themselves. The input buffer is built before counting starts for the same reason.
  int32_t results = 0;
  for (size_t at = 0; at + 1024 <= data.size(); at += 1024) {
    results |= p->Process(data.data() + at, 1024, data.data() + at);
  }
  // Reset keeps the fitted coefficients, so the check at the end can still see the repairs made
  // before it.
  results |= p->Reset();
  results |= p->Process(data.data(), 4096, data.data());
  // The last call runs with the switch off, so the pass-through path is counted as well.
  p->SetProcessingOn(0);
  results |= p->Process(data.data(), 4096, data.data());
  const long allocations = test::stopCountingAllocations();

  EXPECT_EQ(results, 0);
  EXPECT_EQ(allocations, 0);
  // Repairs did run inside the counted calls.
  EXPECT_EQ(before, 0.0f);
  EXPECT_NE(p->pops.popChannel[1].popCoefficients[0], 0.0f);
}

}  // namespace
}  // namespace quellix
