// The bulk conversion to floats for analysis: each sample's exact value
// rounded to float, the same as the per-sample path, in every format.

#include <gtest/gtest.h>

#include <vector>

#include "formats/byte_order.h"
#include "formats/convert.h"
#include "formats/pcm.h"

namespace quellix {
namespace {

// The loop covers the whole 16-bit range. Index 0 stores -32768 and expects -1.0f, and index 65535
// stores 32767 and expects 32767/32768. Exact equality is fair because 16-bit integers fit a
// float's 24-bit significand and dividing by a power of two does not round.
TEST(SamplesToFloat, Every16BitValueIsExactAtFullScaleOne) {
  std::vector<uint8_t> in(65536 * 2);
  for (int i = 0; i < 65536; ++i) storePcm16(&in[2 * i], static_cast<int16_t>(i - 32768));
  std::vector<float> out(65536);
  samplesToFloat(intSamples(16), in.data(), out.data(), 65536);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(out[i], static_cast<float>(i - 32768) / 32768.0f) << i;
}

TEST(SamplesToFloat, OtherFormatsGiveTheirValuesAndFloatIsNotClipped) {
  struct Case {
    SampleFormat format;
    std::vector<uint8_t> bytes;  // two samples
    float want[2];
  };
  std::vector<uint8_t> f32(8), f64(16);
  storeFloat32(&f32[0], 1.5f);
  storeFloat32(&f32[4], -0.25f);
  storeFloat64(&f64[0], -2.0);
  storeFloat64(&f64[8], 0x1p-20);
  // Integer bytes are little-endian, so 00 00 80 is -8388608 and gives -1.0f. 8-bit samples are
  // unsigned around 128, so 0xFF gives (255 - 128) / 128. The float rows go beyond ±1, which a
  // clipping conversion would fail.
  const Case cases[] = {
      {intSamples(8), {0x00, 0xFF}, {-1.0f, 127.0f / 128.0f}},
      {intSamples(24), {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, {-1.0f, 8388607.0f / 8388608.0f}},
      {intSamples(32), {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0}, {0.5f, -0.5f}},
      {floatSamples(32), f32, {1.5f, -0.25f}},
      {floatSamples(64), f64, {-2.0f, 0x1p-20f}},
  };
  for (const Case& c : cases) {
    float out[2] = {};
    samplesToFloat(c.format, c.bytes.data(), out, 2);
    EXPECT_EQ(out[0], c.want[0]) << c.format.bits << " bits";
    EXPECT_EQ(out[1], c.want[1]) << c.format.bits << " bits";
  }
}

}  // namespace
}  // namespace quellix
