// Sample conversions between formats: exact where the target holds the
// value, rounded to nearest (ties to even) and clipped for integers, never clipped for
// float, and dithered (TPDF) when the resolution goes down.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "formats/byte_order.h"
#include "formats/convert.h"
#include "formats/pcm.h"

namespace quellix {
namespace {

std::vector<uint8_t> convert(const SampleFormat& from, const std::vector<uint8_t>& in, const SampleFormat& to,
                             DitherState* dither = nullptr) {
  const int64_t n = static_cast<int64_t>(in.size()) / from.bytes();
  std::vector<uint8_t> out(static_cast<size_t>(n * to.bytes()));
  convertSamples(from, in.data(), to, out.data(), n, dither);
  return out;
}

TEST(Convert, Every24BitValueSurvivesFloat64AndBack) {
  const SampleFormat s24 = intSamples(24);
  uint8_t b[3], back[3];
  for (int32_t s = -(1 << 23); s < (1 << 23); ++s) {
    storePcm24(b, s);
    ASSERT_EQ(loadPcm24(b), s);
    storeSampleValue(s24, loadSampleValue(s24, b), back);
    ASSERT_EQ(std::memcmp(b, back, 3), 0) << s;
  }
}

TEST(Convert, WideningIsExact) {
  // 16 -> 24 -> 32 -> float64 -> 32 and back to 16 without dither: the same samples.
  std::vector<uint8_t> s16(65536 * 2);
  for (int i = 0; i < 65536; ++i) storePcm16(&s16[2 * i], static_cast<int16_t>(i - 32768));
  DitherState dither;
  const auto s24 = convert(intSamples(16), s16, intSamples(24), &dither);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(loadPcm24(&s24[3 * i]), (i - 32768) * 256);
  const auto d = convert(intSamples(32), convert(intSamples(24), s24, intSamples(32), &dither), floatSamples(64));
  EXPECT_EQ(convert(intSamples(32), convert(floatSamples(64), d, intSamples(32), &dither), intSamples(16)), s16);
}

TEST(Convert, IntegersRoundToNearestAndClipWhileFloatKeepsItsPeaks) {
  struct Case {
    double v;
    int32_t want24;
  };
  const double step = 0x1p-23;
  const Case cases[] = {
      {0.4 * step, 0}, {0.6 * step, 1}, {-0.6 * step, -1}, {2.5 * step, 2}, {-3.5 * step, -4},
      {1.0, (1 << 23) - 1}, {1.7, (1 << 23) - 1}, {-1.0, -(1 << 23)}, {-3.0, -(1 << 23)}, {NAN, 0},
  };
  uint8_t b[8];
  for (const Case& c : cases) {
    storeSampleValue(intSamples(24), c.v, b);
    EXPECT_EQ(loadPcm24(b), c.want24) << c.v;
  }
  storeSampleValue(floatSamples(32), 1.75, b);
  EXPECT_EQ(loadFloat32(b), 1.75f);
  storeSampleValue(floatSamples(64), -3.0, b);
  EXPECT_EQ(loadFloat64(b), -3.0);
}

// The generators' 16-bit samples are storeSampleValue's, over every sample,
// the halves between them (ties to even) and beyond full scale.
TEST(Convert, Pcm16OfAValueIsTheSampleStoreSampleValueWrites) {
  uint8_t b[2];
  for (int32_t s = -32768; s < 32768; ++s) {
    for (const double v : {s / 32768.0, (s + 0.5) / 32768.0, (s + 0.3) / 32768.0}) {
      storeSampleValue(intSamples(16), v, b);
      ASSERT_EQ(pcm16OfValue(v), loadPcm16(b)) << v;
    }
    ASSERT_EQ(pcm16OfValue(s / 32768.0), s);
  }
  EXPECT_EQ(pcm16OfValue(0.5 / 32768.0), 0) << "a tie goes to the even sample";
  EXPECT_EQ(pcm16OfValue(1.5 / 32768.0), 2);
  EXPECT_EQ(pcm16OfValue(1.0), 32767);
  EXPECT_EQ(pcm16OfValue(-2.0), -32768);
  EXPECT_EQ(pcm16OfValue(NAN), 0);
}

TEST(Convert, ValidBitsBelowTheContainerLeaveTheLowBitsZero) {
  const SampleFormat s20{SampleEncoding::Int, 24, 20};
  uint8_t b[3];
  for (const double v : {0.123456789, -0.987654321, 1.0, -1.0}) {
    storeSampleValue(s20, v, b);
    EXPECT_EQ(loadPcm24(b) & 0xF, 0) << v;
    EXPECT_NEAR(loadSampleValue(s20, b), std::max(-1.0, std::min(v, 1.0 - 0x1p-19)), 0x1p-20) << v;
  }
}

TEST(Convert, DitherAppliesOnlyWhenResolutionGoesDown) {
  EXPECT_TRUE(reducesResolution(intSamples(24), intSamples(16)));
  EXPECT_TRUE(reducesResolution(floatSamples(32), intSamples(32)));
  EXPECT_FALSE(reducesResolution(intSamples(16), intSamples(24)));
  EXPECT_FALSE(reducesResolution(intSamples(24), floatSamples(32)));
  EXPECT_FALSE(reducesResolution(floatSamples(64), floatSamples(32)));
}

// A constant a third of a 16-bit step above zero: without dither every
// sample rounds to 0; TPDF dither spreads them over -1..+1 steps with the
// mean of the value, and the same seed gives the same bytes.
TEST(Convert, TpdfDitherKeepsTheMeanWithinOneStep) {
  const int n = 200000;
  std::vector<uint8_t> in(static_cast<size_t>(n) * 4);
  const double value = 0x1p-15 / 3.0;
  for (int i = 0; i < n; ++i) storeFloat32(&in[4 * i], static_cast<float>(value));

  const auto plain = convert(floatSamples(32), in, intSamples(16));
  for (int i = 0; i < n; ++i) ASSERT_EQ(loadPcm16(&plain[2 * i]), 0);

  DitherState a, b;
  const auto dithered = convert(floatSamples(32), in, intSamples(16), &a);
  EXPECT_EQ(dithered, convert(floatSamples(32), in, intSamples(16), &b));
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const int s = loadPcm16(&dithered[2 * i]);
    ASSERT_GE(s, -1);
    ASSERT_LE(s, 2);
    sum += s;
  }
  EXPECT_NEAR(sum / n, 1.0 / 3.0, 0.01);
}

TEST(Convert, DeepIntegersComeInWithTheClassicBias) {
  // The same expression as the 16-bit one at 24 and 32 bits.
  EXPECT_EQ(pcmDeepToFloat(0, 16), pcm16ToFloat(0));
  EXPECT_EQ(pcmDeepToFloat(-32768, 16), pcm16ToFloat(-32768));
  EXPECT_EQ(pcmDeepToFloat(0, 24), static_cast<float>(1e-25 * 0x1p-23));
  EXPECT_EQ(pcmDeepToFloat(1 << 22, 24), 0.5f);
  EXPECT_EQ(pcmDeepToFloat(INT32_MIN, 32), -1.0f);
}

}  // namespace
}  // namespace quellix
