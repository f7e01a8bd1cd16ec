// The adaptive method in the Processor's chain: its delay, the real-time
// contract, the size of the object and streams cut every way.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/allocation_counter.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;

// Setting the methods to adaptive also makes the adaptive block, so after this call p.adaptive can
// be read and its allocation is over.
void everyAdaptiveModuleOn(Processor& p) {
  p.SetPopOn(1);
  p.SetNoiseReductionOn(1);
  p.SetAttenuation(72);
  p.SetFiltersOn(1);
  p.SetHum50On(1);
  p.SetRumbleOn(1);
  p.SetPopMethod(kMethodAdaptive);
  p.SetNoiseReductionMethod(kMethodAdaptive);
  p.SetFiltersMethod(kMethodAdaptive);
}

// Stereo music-like material with hiss, hum, rumble and clicks.
std::vector<float> dirty(int frames) {
  Noise noise(17);
  std::vector<float> x(static_cast<size_t>(frames) * 2);
  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / test::kRate;
    for (int c = 0; c < 2; ++c) {
      // The left channel carries 330 Hz and the right 440 Hz, so swapped or mixed channels change
      // the output. The tones and a click together reach at most 0.88, which leaves headroom for
      // the noise.
      double v = 0.2 * std::sin(2 * M_PI * (330 + 110 * c) * t) + 0.03 * std::sin(2 * M_PI * 50.2 * t) +
                 0.05 * std::sin(2 * M_PI * 12 * t) + 0.01 * noise.next();
      // One click every 5000 frames in each channel, the right one a frame after the left: frames
      // 1234 and 1235, then 6234 and 6235.
      if (n % 5000 == 1234 + c) v += 0.6;
      x[static_cast<size_t>(n) * 2 + c] = static_cast<float>(v);
    }
  }
  return x;
}

TEST(AdaptiveChain, TheMethodsStartClassic) {
  Processor p;
  int32_t v = -1;
  p.GetNoiseReductionMethod(&v);
  EXPECT_EQ(v, kMethodClassic);
  p.GetPopMethod(&v);
  EXPECT_EQ(v, kMethodClassic);
  p.GetFiltersMethod(&v);
  EXPECT_EQ(v, kMethodClassic);
}

TEST(AdaptiveChain, LatencyFramesFollowsTheSwitchesAndMethods) {
  struct Case {
    bool pop, noise, filters;
    int32_t method;
    int32_t frames;
  };
  // The delays of the modules that are on add up. Classic filters add none, so with all three on
  // the classic sum has only two terms, while the adaptive one has three.
  const Case cases[] = {
      {false, false, true, kMethodClassic, 0},
      {true, false, false, kMethodClassic, kPopLatency},
      {false, true, false, kMethodClassic, kNrLatency},
      {true, true, true, kMethodClassic, kPopLatency + kNrLatency},
      {true, false, false, kMethodAdaptive, kClickLatency},
      {false, true, false, kMethodAdaptive, kAnrLatency},
      {false, false, true, kMethodAdaptive, kAdaptiveHumLatency},
      {true, true, true, kMethodAdaptive, kClickLatency + kAnrLatency + kAdaptiveHumLatency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pop << c.noise << c.filters << " method " << c.method);
    Processor p;
    p.SetPopOn(c.pop);
    p.SetNoiseReductionOn(c.noise);
    p.SetFiltersOn(c.filters);
    p.SetHum60On(c.filters);
    p.SetPopMethod(c.method);
    p.SetNoiseReductionMethod(c.method);
    p.SetFiltersMethod(c.method);
    EXPECT_EQ(p.LatencyFrames(), c.frames);
  }
}

TEST(AdaptiveChain, TheProcessorAndItsAdaptiveBlockStayUnderOneMebibyte) {
  // The block is allocated apart from the Processor, which holds only a pointer to it, so both
  // sizes have to be added.
  EXPECT_LE(sizeof(Processor) + sizeof(AdaptiveModules), 1024u * 1024);
}

TEST(AdaptiveChain, ProcessAndResetAllocateNothingWithEveryAdaptiveModuleOn) {
  auto p = makeProcessor(2, 16);
  everyAdaptiveModuleOn(*p);
  std::vector<uint8_t> data = test::toPcm16Bytes(dirty(2 * test::kRate));
  // Counting starts only after the processor, its adaptive block and the test data exist, so that
  // just Process and Reset are measured.
  test::startCountingAllocations();
  int32_t results = 0;
  // Each call handles 1024 stereo frames in place, and a remainder shorter than 4096 bytes is
  // skipped. Or-ing the return codes keeps any nonzero one for the check after the loop.
  for (size_t at = 0; at + 4096 <= data.size(); at += 4096) {
    results |= p->Process(data.data() + at, 4096, data.data() + at);
  }
  // Read before Reset, so that the count belongs to the material just streamed.
  const int32_t repairs = p->adaptive->clicks.acRepairs;
  results |= p->Reset();
  results |= p->Process(data.data(), 4096, data.data());
  // Counting stops before the expectations, whose own messages could allocate.
  const long allocations = test::stopCountingAllocations();
  EXPECT_EQ(results, 0);
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(repairs, 0) << "the clicks were found, so repairs ran too";
}

TEST(AdaptiveChain, EveryWayOfCuttingTheStreamGivesTheSameBytes) {
  const std::vector<uint8_t> in = test::toPcm16Bytes(dirty(test::kRate * 3 / 2));
  auto render = [&](const std::vector<int>& frames) {
    auto p = makeProcessor(2, 16);
    everyAdaptiveModuleOn(*p);
    std::vector<uint8_t> out(in.size());
    size_t at = 0;
    for (size_t i = 0; at < in.size(); ++i) {
      // The list of call sizes repeats until the input is used up, and the last call is cut to
      // what is left. Four bytes make one frame: two channels of 16 bits.
      const size_t n = std::min<size_t>(frames[i % frames.size()] * 4, in.size() - at);
      p->Process(in.data() + at, static_cast<int32_t>(n), out.data() + at);
      at += n;
    }
    return out;
  };
  const std::vector<uint8_t> reference = render({static_cast<int>(in.size() / 4)});
  // Were the input passed through unchanged, every cut would agree with the reference and the
  // comparisons below would prove nothing.
  ASSERT_NE(reference, in);
  // The sizes run from a single frame to 4095, and the mixed list changes size at every call,
  // taking 5954 frames a round. Such calls end at ever different places within the modules'
  // internal blocks.
  const std::vector<std::vector<int>> cuts = {{1}, {512}, {1, 7, 333, 1001, 2, 512, 4095, 3}, {1024}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size() == 1 ? cut[0] : -1);
    EXPECT_EQ(render(cut), reference);
  }
}

// Classic and adaptive modules mix: each module follows its own method.
TEST(AdaptiveChain, EachModuleFollowsItsOwnMethod) {
  const std::vector<uint8_t> in = test::toPcm16Bytes(dirty(test::kRate));
  auto render = [&](int32_t pop, int32_t noise, int32_t filters) {
    auto p = makeProcessor(2, 16);
    everyAdaptiveModuleOn(*p);
    // These override the methods set just above before any audio is processed, so each rendering
    // runs under one setting from its first sample.
    p->SetPopMethod(pop);
    p->SetNoiseReductionMethod(noise);
    p->SetFiltersMethod(filters);
    std::vector<uint8_t> out(in.size());
    p->Process(in.data(), static_cast<int32_t>(in.size()), out.data());
    return out;
  };
  // Each rendering below changes one method number against this one. A module that ignored its own
  // setter would give identical bytes and fail its line.
  const auto all = render(1, 1, 1);
  EXPECT_NE(render(0, 1, 1), all);
  EXPECT_NE(render(1, 0, 1), all);
  EXPECT_NE(render(1, 1, 0), all);
}

}  // namespace
}  // namespace quellix
