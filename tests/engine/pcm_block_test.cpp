// The chain's input stage converts blocks of PCM as the per-sample
// conversions do, to the bit, for every sample value and however the block
// is cut (its fast loop takes eight samples at a time, the rest one by one).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/pcm.h"
#include "engine/pcm_block.h"

namespace quellix {
namespace {

// Every 16-bit value once, in an order that puts zero and both ends at
// different places in the eight-sample groups.
std::vector<uint8_t> everySixteenBitSample() {
  std::vector<uint8_t> bytes(2 * 65536);
  for (int k = 0; k < 65536; ++k) {
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(k * 40503u + 12345u));
    storePcm16(&bytes[2 * k], s);
  }
  return bytes;
}

TEST(PcmBlock, EverySixteenBitSampleConvertsAsAlone) {
  const std::vector<uint8_t> bytes = everySixteenBitSample();
  for (const int cut : {65536, 1023, 13, 8, 7, 1}) {
    std::vector<float> out(65536);
    for (int start = 0; start < 65536; start += cut) {
      const int n = start + cut <= 65536 ? cut : 65536 - start;
      pcmBlockToFloats(&bytes[2 * start], &out[start], n, false);
    }
    for (int k = 0; k < 65536; ++k) {
      const float alone = pcm16ToFloat(loadPcm16(&bytes[2 * k]));
      ASSERT_EQ(std::memcmp(&out[k], &alone, sizeof alone), 0) << "sample " << k << ", blocks of " << cut;
    }
  }
}

TEST(PcmBlock, EveryEightBitSampleConvertsAsAlone) {
  std::vector<uint8_t> bytes(256);
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<uint8_t>(b * 73 + 5);
  for (const int cut : {256, 9, 1}) {
    std::vector<float> out(256);
    for (int start = 0; start < 256; start += cut) {
      pcmBlockToFloats(&bytes[start], &out[start], start + cut <= 256 ? cut : 256 - start, true);
    }
    for (int b = 0; b < 256; ++b) {
      const float alone = pcm8ToFloat(bytes[b]);
      ASSERT_EQ(std::memcmp(&out[b], &alone, sizeof alone), 0) << "byte " << b << ", blocks of " << cut;
    }
  }
}

// Every way this processor has (the wider one runs, the plainer one on
// processors without it) converts every value as alone, at every cut.
TEST(PcmBlock, EveryWayOfConvertingSixteenBitSamplesGivesTheSameFloats) {
  const std::vector<uint8_t> bytes = everySixteenBitSample();
  Pcm16Block ways[kMaxPcm16Blocks];
  const int count = pcm16BlockWays(ways);
  for (int w = 0; w < count; ++w) {
    for (const int cut : {65536, 1023, 9, 8, 7, 1}) {
      std::vector<float> out(65536);
      for (int start = 0; start < 65536; start += cut) {
        ways[w](&bytes[2 * start], &out[start], std::min(cut, 65536 - start));
      }
      for (int k = 0; k < 65536; ++k) {
        const float alone = pcm16ToFloat(loadPcm16(&bytes[2 * k]));
        ASSERT_EQ(std::memcmp(&out[k], &alone, sizeof alone), 0)
            << "way " << w << ", sample " << k << ", blocks of " << cut;
      }
    }
  }
}

// Floats for the output stage: every 16-bit value as the input stage gives
// it, halfway to the next (truncation), beyond both ends, infinities, NaNs
// and -0, spread so each falls at different places in the vector steps.
std::vector<float> everyOutputCase() {
  std::vector<float> x;
  for (int s = -32768; s < 32768; ++s) {
    x.push_back(pcm16ToFloat(static_cast<int16_t>(s)));
    x.push_back((static_cast<float>(s) + 0.5f) * 0x1p-15f);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float v : {1.0f, -1.0f, 1.5f, -1.00001f, 3e38f, -3e38f, inf, -inf, nan, -nan, -0.0f, 1e-30f}) {
    x.push_back(v);
  }
  std::vector<float> spread(x.size());
  for (size_t k = 0; k < x.size(); ++k) spread[(k * 40503u + 77u) % x.size()] = x[k];
  return spread;
}

int32_t magnitudeBitsOf(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7fffffff;
  return bits > 0x7f800000 ? 0 : bits;
}

// Every way of the output's 16-bit conversion (the AVX-512 or AVX2 one runs
// where the processor has it, the plain one elsewhere and in every way's
// tail, the AVX2 one in the AVX-512 one's) gives
// floatToPcm16's bytes for every case, and its meter the largest magnitude
// of each lane i % 4 of the block with NaNs left out, however the block is
// cut.
TEST(PcmBlock, EveryWayOfTheSixteenBitOutputGivesTheSameBytesAndPeaks) {
  const std::vector<float> x = everyOutputCase();
  const int total = static_cast<int>(x.size());
  Pcm16Output ways[kMaxPcm16Outputs];
  const int count = pcm16OutputWays(ways);
  for (int w = 0; w < count; ++w) {
    for (const int cut : {total, 1024, 63, 48, 33, 17, 16, 15, 8, 7, 3, 1}) {
      std::vector<uint8_t> out(2 * x.size() + 2, 0xa5);
      for (int start = 0; start < total; start += cut) {
        const int n = std::min(cut, total - start);
        int32_t lanes[4] = {-1, -1, -1, -1};
        ways[w](&x[start], &out[2 * start], n, lanes);
        int32_t expected[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j) expected[j % 4] = std::max(expected[j % 4], magnitudeBitsOf(x[start + j]));
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(lanes[k], expected[k]) << "way " << w << ", lane " << k << ", block at " << start << " of " << cut;
        }
      }
      for (int k = 0; k < total; ++k) {
        ASSERT_EQ(loadPcm16(&out[2 * k]), floatToPcm16(x[k]))
            << "way " << w << ", value " << x[k] << ", blocks of " << cut;
      }
      ASSERT_EQ(out[2 * x.size()], 0xa5) << "way " << w << " wrote past the block";
    }
  }
  EXPECT_GE(count, 1);
}

TEST(PcmBlock, SixteenBitOutputOfNothingMetersNothing) {
  int32_t lanes[4] = {-1, -1, -1, -1};
  floatsToPcm16Metered(nullptr, nullptr, 0, lanes);
  for (const int32_t lane : lanes) EXPECT_EQ(lane, 0);
}

}  // namespace
}  // namespace quellix
