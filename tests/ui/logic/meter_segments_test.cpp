/*
 * Drives MeterSegments through series of levels and reads back which segments it lit. The meter
 * draws through the MeterCanvas interface, where RowCanvas keeps the colour of each row, and lit()
 * turns those rows back into segment numbers. The falling bar, the peak marker and the clip
 * segment carry over from one setLevel call to the next, so an expected set depends on the updates
 * before it.
 */
#include "ui/panel/meter_segments.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quellix {
namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 110;

// The meter's pixels as rows: each row is unlit or holds the colour drawn
// into columns 0..6 (column 7, the strip's edge, is never filled).
class RowCanvas final : public MeterCanvas {
 public:
  // The y ranges differ: fill leaves y1 out, restore takes it in. at() throws on a row outside
  // 0..109, so drawing past the strip fails the test.
  void fill(int x0, int y0, int x1, int y1, Rgb colour) override {
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, kWidth - 1);
    for (int y = y0; y < y1; ++y) rows_.at(y) = colour;
  }
  void restore(int x0, int y0, int x1, int y1) override {
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, kWidth - 1);
    for (int y = y0; y <= y1; ++y) rows_.at(y).reset();
  }
  // The segments whose two rows are lit.
  std::set<int> lit(const MeterSegments& meter) const {
    std::set<int> segments;
    for (int i = 1; i <= meter.count(); ++i) {
      const int top = meter.segmentTop(i);
      if (rows_.at(top) && rows_.at(top + 1)) segments.insert(i);
    }
    return segments;
  }
  const std::optional<Rgb>& row(int y) const { return rows_.at(y); }

 private:
  std::array<std::optional<Rgb>, kHeight> rows_{};
};

std::set<int> range(int lo, int hi) {
  std::set<int> s;
  for (int i = lo; i <= hi; ++i) s.insert(i);
  return s;
}

std::set<int> join(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

struct Made {
  MeterSegments meter{kWidth, kHeight};
  RowCanvas canvas;
  // Starts from a silent meter. This update is not counted: updateCount() is 9 after nine setLevel
  // calls.
  Made() { meter.update(0, canvas); }
};

TEST(MeterSegmentsTest, GeometryAndColours) {
  const MeterSegments meter(kWidth, kHeight);
  EXPECT_EQ(meter.count(), 27);
  EXPECT_EQ(meter.redThreshold(), 24);
  EXPECT_EQ(meter.yellowThreshold(), 18);
  // Segments are four rows apart, two lit and two gap: segment i starts at row 111 - 4i, so 1 at
  // 107 and 27 at 3.
  EXPECT_EQ(meter.segmentTop(1), 107);
  EXPECT_EQ(meter.segmentTop(27), 3);
  EXPECT_EQ(meter.colourOf(17), kMeterGreen);
  EXPECT_EQ(meter.colourOf(18), kMeterYellow);
  EXPECT_EQ(meter.colourOf(23), kMeterYellow);
  EXPECT_EQ(meter.colourOf(24), kMeterRed);
}

TEST(MeterSegmentsTest, SegmentsForALevel) {
  const MeterSegments meter(kWidth, kHeight);
  // The values match level * 27 / 255 rounded to nearest: 14 gives 1.48, so 1, and 15 gives 1.59,
  // so 2. The result is not capped at 27, and for the largest level the product needs more than 32
  // bits.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {4, 0},    {5, 1},     {14, 1},
                                               {15, 2},   {250, 26}, {251, 27},  {255, 27},
                                               {300, 32}, {-1, 0},   {2147483647, 227380621}};
  for (const auto& [level, segments] : cases) EXPECT_EQ(meter.segmentsFor(level), segments) << level;
}

TEST(MeterSegmentsTest, FullScaleThenSilenceHoldsThePeakAndKeepsTheClipSegment) {
  Made m;
  std::vector<std::set<int>> seen;
  for (int update = 1; update <= 9; ++update) {
    m.meter.setLevel(update <= 3 ? 255 : 0, m.canvas);
    seen.push_back(m.canvas.lit(m.meter));
  }
  // The bar falls over several updates, 27, 19, 13, 7, 1, 0, while segments 26 and 27 mark the
  // peak. The marker goes on the fifth update after the last 255; segment 27 then stays as the
  // clip segment and is not part of litCount().
  EXPECT_EQ(seen[0], range(1, 27));
  EXPECT_EQ(seen[2], range(1, 27));
  EXPECT_EQ(seen[3], join(range(1, 19), {26, 27}));  // update 4
  EXPECT_EQ(seen[4], join(range(1, 13), {26, 27}));
  EXPECT_EQ(seen[5], join(range(1, 7), {26, 27}));
  EXPECT_EQ(seen[6], join(range(1, 1), {26, 27}));  // update 7
  EXPECT_EQ(seen[7], std::set<int>{27});             // update 8: the hold ran out
  EXPECT_EQ(seen[8], std::set<int>{27});
  EXPECT_EQ(m.meter.litCount(), 0);
  EXPECT_EQ(m.meter.updateCount(), 9u);
  EXPECT_EQ(m.meter.level(), 0);

  m.meter.resetClip(m.canvas);
  EXPECT_TRUE(m.canvas.lit(m.meter).empty());
  // lit() ignores a segment with just one row lit, so every row is looked at too.
  for (int y = 0; y < kHeight; ++y) EXPECT_FALSE(m.canvas.row(y)) << y;
  EXPECT_EQ(m.meter.litCount(), 0) << "resetClip leaves the counters";
}

TEST(MeterSegmentsTest, DropAfterRiseOvershootsAndTheMarkerExpires) {
  Made m;
  const int32_t levels[] = {50, 100, 150, 200, 200, 100, 100, 100, 100, 100, 100};
  std::vector<std::set<int>> seen;
  for (int32_t level : levels) {
    m.meter.setLevel(level, m.canvas);
    seen.push_back(m.canvas.lit(m.meter));
  }
  EXPECT_EQ(seen[0], range(1, 5));
  EXPECT_EQ(seen[1], range(1, 11));
  EXPECT_EQ(seen[2], range(1, 16));
  EXPECT_EQ(seen[3], range(1, 21));
  EXPECT_EQ(seen[4], range(1, 21));
  // The drop from 21 to a target of 11 goes 13, 7, 11: the bar falls past the level and comes back
  // one update later. The last 200 is update 5, so the marker goes at update 10.
  EXPECT_EQ(seen[5], join(range(1, 13), {20, 21}));  // update 6: marker above the bar
  EXPECT_EQ(seen[6], join(range(1, 7), {20, 21}));   // overshoot below the level
  EXPECT_EQ(seen[7], join(range(1, 11), {20, 21}));
  EXPECT_EQ(seen[8], join(range(1, 11), {20, 21}));
  EXPECT_EQ(seen[9], range(1, 11));  // update 10: the marker goes out
  EXPECT_EQ(seen[10], range(1, 11));
}

TEST(MeterSegmentsTest, SegmentsAreDrawnInTheirColoursAndNothingAboveTheStrip) {
  Made m;
  // 2000 works out at 212 segments; drawing stops at 27 while litCount() goes above it.
  m.meter.setLevel(2000, m.canvas);  // far above full scale
  EXPECT_EQ(m.canvas.lit(m.meter), range(1, 27));
  EXPECT_EQ(*m.canvas.row(107), kMeterGreen);
  EXPECT_EQ(*m.canvas.row(m.meter.segmentTop(18)), kMeterYellow);
  EXPECT_EQ(*m.canvas.row(m.meter.segmentTop(24)), kMeterRed);
  EXPECT_FALSE(m.canvas.row(109)) << "the gap rows stay unlit";
  EXPECT_FALSE(m.canvas.row(2));
  EXPECT_GT(m.meter.litCount(), 27);
}

}  // namespace
}  // namespace quellix
