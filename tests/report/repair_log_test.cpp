// The repair log: events come out in order, a reader that falls behind
// loses the oldest and is told how many, and a cleared log starts again.

#include "engine/repair_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellix {
namespace {

std::vector<RepairEvent> drain(const RepairLog& log, uint64_t& next, uint64_t* lost) {
  std::vector<RepairEvent> all;
  RepairEvent buffer[7];  // smaller than what is waiting, so reads come in several parts
  uint64_t lostNow = 0;
  *lost = 0;
  while (size_t n = readRepairs(log, next, buffer, 7, &lostNow)) {
    *lost += lostNow;
    all.insert(all.end(), buffer, buffer + n);
  }
  *lost += lostNow;
  return all;
}

struct Case {
  int recorded;      // events recorded before the reader looks
  int expectedLost;  // of them, lost
};

class RepairLogTest : public testing::TestWithParam<Case> {};

TEST_P(RepairLogTest, AReaderGetsTheNewestEventsInOrderAndCountsTheLostOnes) {
  static RepairLog log;  // large: not on the stack
  clearRepairs(log);
  const uint64_t start = log.recorded.load();
  for (int i = 0; i < GetParam().recorded; ++i) recordRepair(log, RepairEvent{1000 + i, i % 40 + 1, i % 2});
  uint64_t next = start;
  uint64_t lost = 0;
  const std::vector<RepairEvent> got = drain(log, next, &lost);
  EXPECT_EQ(lost, static_cast<uint64_t>(GetParam().expectedLost));
  ASSERT_EQ(got.size(), static_cast<size_t>(GetParam().recorded - GetParam().expectedLost));
  for (size_t k = 0; k < got.size(); ++k) {
    const int i = GetParam().expectedLost + static_cast<int>(k);
    EXPECT_EQ(got[k].frame, 1000 + i);
    EXPECT_EQ(got[k].length, i % 40 + 1);
    EXPECT_EQ(got[k].channel, i % 2);
  }
  EXPECT_EQ(next, start + static_cast<uint64_t>(GetParam().recorded));
}

INSTANTIATE_TEST_SUITE_P(Counts, RepairLogTest,
                         testing::Values(Case{0, 0}, Case{1, 0}, Case{kRepairLogSize - 1, 0},
                                         Case{kRepairLogSize, 1}, Case{3 * kRepairLogSize + 5, 2 * kRepairLogSize + 6}));

TEST(RepairLog, AReaderOfAClearedLogStartsWithItsNewEvents) {
  static RepairLog log;
  clearRepairs(log);
  for (int i = 0; i < 10; ++i) recordRepair(log, RepairEvent{i, 1, 0});
  uint64_t next = 0;
  uint64_t lost = 0;
  drain(log, next, &lost);
  clearRepairs(log);
  recordRepair(log, RepairEvent{77, 3, 1});
  const std::vector<RepairEvent> got = drain(log, next, &lost);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].frame, 77);
}

}  // namespace
}  // namespace quellix
