// Noise reduction runs the two channels of a stereo stream together (their
// frames transformed side by side, their gains computed in one pass); each
// channel must come out to the bit as that channel alone in a mono stream.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

TEST(NoiseReduction, EachStereoChannelIsBitForBitItsMonoRun) {
  constexpr int kFrames = 40 * kNrFrameSize + 300;
  test::Noise noise(11);
  // Different material per channel: hiss with a tone on the left, quieter
  // hiss whose level steps every frame on the right, so the gains move apart.
  std::vector<float> left(kFrames), right(kFrames);
  const std::vector<float> tone = test::sine(997.0, 0.2, kFrames);
  for (int n = 0; n < kFrames; ++n) {
    left[n] = static_cast<float>(tone[n] + 0.05 * noise.next());
    right[n] = static_cast<float>((n / kNrFrameSize % 3 + 1) * 0.01 * noise.next());
  }
  const auto configured = [](int channels) {
    auto p = test::makeProcessor(channels, 16);
    p->SetThreshold(40);
    p->SetAttenuation(45);
    return p;
  };
  auto stereo = configured(2);
  const std::vector<float> both =
      test::runModule(*stereo, &Processor::ReduceNoise, test::interleave(left, right), 2, 700);
  for (int c = 0; c < 2; ++c) {
    auto mono = configured(1);
    const std::vector<float> alone = test::runModule(*mono, &Processor::ReduceNoise, c ? right : left, 1, 700);
    const std::vector<float> fromStereo = test::channelOf(both, c, 2);
    ASSERT_EQ(fromStereo.size(), alone.size());
    EXPECT_EQ(std::memcmp(fromStereo.data(), alone.data(), alone.size() * sizeof(float)), 0) << "channel " << c;
    EXPECT_EQ(std::memcmp(stereo->noise.nrGains[c], mono->noise.nrGains[0], sizeof mono->noise.nrGains[0]), 0)
        << "the gains of channel " << c;
  }
}

}  // namespace
}  // namespace quellix
