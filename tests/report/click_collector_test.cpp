// Counting repaired clicks from the repair log: the two channels' repairs
// of one click are one click, whether they are logged one after the other
// (the classic method) or a few events apart (the adaptive method).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "report/report_builder.h"

namespace quellix::report {
namespace {

struct Case {
  const char* name;
  std::vector<RepairEvent> logged;     // in the log's order
  uint64_t clicks;
  std::vector<int64_t> listedFrames;
};

class ClickCollectorTest : public testing::TestWithParam<Case> {};

TEST_P(ClickCollectorTest, CountsEachClickOnce) {
  const Case& c = GetParam();
  auto log = std::make_unique<RepairLog>();
  for (const RepairEvent& e : c.logged) recordRepair(*log, e);
  ClickCollector clicks;
  collectClicks(clicks, *log);
  EXPECT_EQ(clicks.count, c.clicks);
  EXPECT_EQ(clicks.firstFrames, c.listedFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ClickCollectorTest,
    testing::Values(
        Case{"channels_in_turn", {{1000, 20, 0}, {1005, 20, 1}, {9000, 10, 0}, {9002, 10, 1}}, 2, {1000, 9000}},
        Case{"channels_a_few_events_apart",
             {{1000, 20, 0}, {5000, 20, 0}, {7000, 20, 0}, {1003, 20, 1}, {5001, 20, 1}, {7004, 20, 1}},
             3, {1000, 5000, 7000}},
        Case{"one_channel_repairs_that_do_not_touch", {{1000, 20, 0}, {1020, 20, 0}, {1030, 5, 1}}, 2,
             {1000, 1020}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellix::report
