// The chain's input stage converts blocks of PCM as the per-sample
// conversions do, to the bit, for every sample value and however the block
// is cut (its fast loop takes eight samples at a time, the rest one by one).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

}  // namespace
}  // namespace quellix
