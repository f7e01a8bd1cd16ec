// PCM <-> float conversions over every input value, and the rounding and
// clipping of the output conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/pcm.h"

namespace quellix {
namespace {

// The bias 1e-25 survives only where the sample is zero: next to any
// integer of magnitude >= 1 it is far below double precision.
float expected8(int b) {
  // Eight-bit samples are unsigned with silence at 128, so byte 0 gives -1.0 and byte 255 gives
  // 127 / 128. The division is by a power of two and therefore exact.
  return b == 128 ? static_cast<float>(1e-25 / 128.0) : static_cast<float>(b - 128) / 128.0f;
}
float expected16(int s) {
  return s == 0 ? static_cast<float>(1e-25 / 32768.0) : static_cast<float>(s) / 32768.0f;
}

TEST(Pcm8, EveryByteConvertsToItsOffsetFromSilenceOver128) {
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(pcm8ToFloat(static_cast<uint8_t>(b)), expected8(b)) << "byte " << b;
  }
  EXPECT_GT(pcm8ToFloat(128), 0.0f);  // the bias keeps silence off exact zero
}

// Exact comparison is right here: a 16-bit integer fits a float's 24-bit significand, and dividing
// by 32768 only changes the exponent.
TEST(Pcm16, EverySampleConvertsToItselfOver32768) {
  for (int s = -32768; s <= 32767; ++s) {
    ASSERT_EQ(pcm16ToFloat(static_cast<int16_t>(s)), expected16(s)) << "sample " << s;
  }
  EXPECT_GT(pcm16ToFloat(0), 0.0f);
}

TEST(Pcm8, EveryByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(floatToPcm8(pcm8ToFloat(static_cast<uint8_t>(b))), b) << "byte " << b;
  }
}

// The way back truncates, so it works only because the float is exact; a result slightly too small
// would come back one step nearer zero.
TEST(Pcm16, EverySampleSurvivesTheRoundTrip) {
  for (int s = -32768; s <= 32767; ++s) {
    ASSERT_EQ(floatToPcm16(pcm16ToFloat(static_cast<int16_t>(s))), s) << "sample " << s;
  }
}

// Halves go up, not away from zero: -1.5 steps becomes -1, byte 127, and -127.5 becomes -127, byte
// 1. At the top, 127.6 would round to 128 and need byte 256, so it is held at 255.
TEST(Pcm8, OutputRoundsToNearestWithHalvesUpwardAndClips) {
  struct Case {
    double value;
    int byte;
  };
  const Case cases[] = {
      {+0.5 / 128, 129},  {-0.5 / 128, 128},  {+0.49 / 128, 128}, {-0.51 / 128, 127},
      {+1.5 / 128, 130},  {-1.5 / 128, 127},  {127.0 / 128, 255}, {127.6 / 128, 255},
      {1.0, 255},         {7.9, 255},         {-1.0, 0},          {-128.6 / 128, 0},
      {-127.5 / 128, 1},  {-9.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floatToPcm8(c.value), c.byte) << "value " << c.value * 128 << "/128";
  }
}

// Both signs lose their fraction: 1.7 gives 1 and -1.7 gives -1. An input of 1.0 scales to 32768,
// one more than int16_t can hold, so it must be clipped to 32767.
TEST(Pcm16, OutputTruncatesTowardZeroAndClips) {
  struct Case {
    double value;
    int sample;
  };
  const Case cases[] = {
      {-1.7 / 32768, -1},      {+1.7 / 32768, 1},       {+0.99 / 32768, 0},
      {-0.99 / 32768, 0},      {+32766.9 / 32768, 32766}, {32767.0 / 32768, 32767},
      {1.0, 32767},            {7.9, 32767},            {-1.0, -32768},
      {-32768.5 / 32768, -32768}, {-7.9, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floatToPcm16(c.value), c.sample) << "value " << c.value * 32768 << "/32768";
  }
}

TEST(Pcm16, SamplesAreLittleEndianOnEveryHost) {
  uint8_t bytes[2];
  storePcm16(bytes, static_cast<int16_t>(0x1234));
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  storePcm16(bytes, -2);
  EXPECT_EQ(bytes[0], 0xfe);
  EXPECT_EQ(bytes[1], 0xff);
  // The second byte carries the sign: 0x8000 must load as -32768, not 32768.
  const uint8_t min[2] = {0x00, 0x80};
  EXPECT_EQ(loadPcm16(min), -32768);
  const uint8_t value[2] = {0x39, 0x30};
  EXPECT_EQ(loadPcm16(value), 12345);
}

}  // namespace
}  // namespace quellix
