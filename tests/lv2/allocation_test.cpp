// run() never allocates: every module on, blocks from 1 frame up, ports
// moved between blocks (hum, Lock, sliders, In/Out with its fade), counted
// on the calling thread through the C allocator and operator new alike.

#include <gtest/gtest.h>

#include <random>

#include "tests/engine/allocation_counter.h"
#include "tests/lv2/chain_reference.h"
#include "tests/lv2/lv2_host.h"

namespace quellix::test {
namespace {

TEST(Lv2Allocation, RunAllocatesNothing) {
  PluginHost host(kStereo, kLv2Rate);
  setPorts(host, everythingOn());
  const Planar in = material16(2, static_cast<int>(kMaxBlock));
  for (int c = 0; c < 2; ++c) std::copy(in[c].begin(), in[c].end(), host.inputBuffer(c));
  host.runBlock(kMaxBlock);  // the first block applies every port

  std::mt19937 random(11);
  std::uniform_int_distribution<uint32_t> size(1, kMaxBlock);
  float* const moved[] = {host.control(host.index("hum60")), host.control(host.index("lock")),
                          host.control(host.index("output_l")), host.control(host.index("threshold")),
                          host.control(host.index("enabled")), host.control(host.index("pop"))};
  startCountingAllocations(CountedThreads::Calling);
  for (int i = 0; i < 200; ++i) {
    float* port = moved[i % 6];
    *port = *port > 0.0f ? 0.0f : 1.0f;
    host.runBlock(i % 10 == 0 ? 1 : size(random));
  }
  EXPECT_EQ(stopCountingAllocations(), 0);
}

}  // namespace
}  // namespace quellix::test
