/*
 * Checks the conversion of stream samples into the device's format, which reaches a callback piece
 * by piece: when it is needed, which values and piece sizes arrive, and how the callback's error
 * ends it.
 */
#include "platform/sample_converter.h"

#include <gtest/gtest.h>

#include "formats/byte_order.h"
#include "formats/pcm.h"

namespace quellix {
namespace {

TEST(SampleConverter, AStreamInTheDevicesFormatNeedsNone) {
  EXPECT_FALSE(SampleConverter(intSamples(24), intSamples(24), 2).needed());
  EXPECT_TRUE(SampleConverter(floatSamples(64), floatSamples(32), 2).needed());
}

// 2500 frames: more than one piece, and a last piece of another size.
TEST(SampleConverter, HandsOnEveryFrameInPiecesInTheDevicesFormat) {
  constexpr uint32_t kFrames = 2500;
  std::vector<uint8_t> doubles(kFrames * 2 * 8);
  // The values are multiples of 1/4096, so scaling by 32768 gives exactly (i - 2500) * 8, from
  // -20000 to 19992, with no rounding or clipping to allow for.
  for (uint32_t i = 0; i < kFrames * 2; ++i) storeFloat64(&doubles[i * 8], (static_cast<double>(i) - 2500.0) / 4096.0);
  SampleConverter c(floatSamples(64), intSamples(16), 2);
  EXPECT_EQ(c.deviceFrameBytes(), 4);
  EXPECT_EQ(c.streamFrameBytes(), 16);
  std::vector<uint8_t> out;
  std::vector<uint32_t> pieces;
  EXPECT_EQ(c.convert(doubles.data(), static_cast<uint32_t>(doubles.size()),
                      [&](const uint8_t* p, uint32_t n) {
                        pieces.push_back(n);
                        out.insert(out.end(), p, p + n);
                        return DEVICE_OK;
                      }),
            DEVICE_OK);
  // Sizes are bytes in the device's format: 4096 is 1024 frames of 4 bytes, and the last 2500 - 2
  // * 1024 = 452 frames make 1808.
  EXPECT_EQ(pieces, (std::vector<uint32_t>{4096, 4096, 1808}));
  ASSERT_EQ(out.size(), kFrames * 4);
  for (uint32_t i = 0; i < kFrames * 2; ++i) {
    ASSERT_EQ(loadPcm16(&out[i * 2]), static_cast<int16_t>((static_cast<int>(i) - 2500) * 8)) << i;
  }
}

TEST(SampleConverter, AFailureOfTheDeviceStopsAtThatPiece) {
  std::vector<uint8_t> samples(3000 * 3, 0);
  SampleConverter c(intSamples(24), floatSamples(32), 1);
  int calls = 0;
  EXPECT_EQ(c.convert(samples.data(), static_cast<uint32_t>(samples.size()),
                      [&](const uint8_t*, uint32_t) { return ++calls == 2 ? DEVICE_FAILED : DEVICE_OK; }),
            DEVICE_FAILED);
  // 3000 frames are 12000 bytes as float, more than two pieces of 4096.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quellix
