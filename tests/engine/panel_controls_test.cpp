// The panel's printed scales and rules as the plug-in uses them: the printed
// figures land on the positions where the artwork prints them, every
// position survives the trip through its value, the Output scale is the
// gain the engine applies, and the hum and Lock rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/processor.h"
#include "engine/panel_controls.h"

namespace quellix {
namespace {

// Checks the printed scales and the rules that turn a control move into a settings record. Table
// rows feed the parameterised tests: a MarkCase runs its printed figures through scaleMark and
// scalePosition, and a RuleCase plays its moves in order on a default record, then compares the
// hum switches and output levels. The other tests cover the trip from position to value and back,
// clamping, and agreement with the processor's gain table. Position 0 is the top of a scale and
// carries its first figure.
struct MarkCase {
  const char* name;
  const PrintedScale* scale;
  std::vector<double> figures;     // printed, top to bottom
  std::vector<int32_t> positions;  // where the artwork prints each: i * last / (n - 1), halves to the top
};

class PrintedFigures : public ::testing::TestWithParam<MarkCase> {};

TEST_P(PrintedFigures, StandWhereTheArtworkPrintsThem) {
  const MarkCase& c = GetParam();
  // The loop indexes figures and positions with the same i, so a row must list as many positions
  // as figures.
  ASSERT_EQ(c.figures.size(), static_cast<size_t>(c.scale->marks));
  for (size_t i = 0; i < c.figures.size(); ++i) {
    EXPECT_DOUBLE_EQ(scaleMark(*c.scale, static_cast<int32_t>(i)), c.figures[i]) << i;
    EXPECT_EQ(scalePosition(*c.scale, c.figures[i]), c.positions[i]) << c.figures[i];
  }
}

// With last position 109 and seven marks, mark 3 falls at 3 * 109 / 6 = 54.5 and goes to 54, while
// mark 4 falls at 72.67 and goes to 73. GoogleTest needs the row names to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Scales, PrintedFigures,
    ::testing::Values(
        MarkCase{"Threshold", &kThresholdScale, {36, 24, 12, 0, -12, -24, -36}, {0, 18, 36, 54, 73, 91, 109}},
        MarkCase{"Attenuation", &kAttenuationScale, {0, 6, 12, 18, 24, 30, 36}, {0, 18, 36, 54, 73, 91, 109}},
        MarkCase{"Sensitivity", &kSensitivityScale, {100, 75, 50, 25, 0}, {0, 27, 54, 82, 109}},
        MarkCase{"Output", &kOutputScale, {18, 12, 6, 0, -6, -12, -18}, {0, 16, 33, 49, 66, 82, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintedScale, EveryPositionComesBackFromItsValueAlsoAsAFloat) {
  for (const PrintedScale* s : {&kThresholdScale, &kAttenuationScale, &kSensitivityScale, &kOutputScale}) {
    for (int32_t p = 0; p <= s->lastPosition; ++p) {
      EXPECT_EQ(scalePosition(*s, scaleValue(*s, p)), p);
      // Narrowing to float can shift the value slightly either way, so the conversion back has to
      // find the nearest position; truncating could land one off.
      EXPECT_EQ(scalePosition(*s, static_cast<float>(scaleValue(*s, p))), p);
    }
  }
}

TEST(PrintedScale, ValuesBeyondTheEndsClampAndNotANumberIsTheDefault) {
  EXPECT_EQ(scalePosition(kThresholdScale, 100.0), 0);
  EXPECT_EQ(scalePosition(kThresholdScale, -100.0), 109);
  // The scale falls from top to bottom, so plus infinity clamps to position 0 and minus infinity
  // to the last one.
  EXPECT_EQ(scalePosition(kOutputScale, std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(scalePosition(kOutputScale, -std::numeric_limits<double>::infinity()), 99);
  EXPECT_EQ(scalePosition(kThresholdScale, std::nan("")), 54);
  EXPECT_EQ(scalePosition(kOutputScale, std::nan("")), 49);
}

// A straight line from 18 to -18 over positions 0 to 99 gives 18 - 36 * 49 / 99 = 0.18 dB at
// position 49, where the gain is exactly 1.0, or 0 dB; the tolerance has to take in that gap.
TEST(PrintedScale, OutputValuesAreTheEnginesGainWithinAFifthOfADecibel) {
  const Processor p;
  for (int32_t pos = 0; pos <= kOutputScale.lastPosition; ++pos) {
    EXPECT_NEAR(scaleValue(kOutputScale, pos), 20.0 * std::log10(p.outputGain[pos]), 0.19) << pos;
  }
  EXPECT_EQ(p.outputGain[scalePosition(kOutputScale, 0.0)], 1.0);
}

struct RuleCase {
  const char* name;
  std::vector<std::pair<PanelControl, int32_t>> moves;
  bool lock;
  int32_t hum50, hum60, left, right;
};

class PanelRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PanelRules, AsThePanelApplies) {
  const RuleCase& c = GetParam();
  SettingsRecord r = defaultSettingsRecord();
  // The moves share one record, so their order counts: locked, left to 10 sets both sides to 10,
  // then right to 80 sets both to 80.
  for (const auto& [control, value] : c.moves) setPanelControl(r, control, value, c.lock);
  EXPECT_EQ(r.hum50On, c.hum50);
  EXPECT_EQ(r.hum60On, c.hum60);
  EXPECT_EQ(r.outputLevelLeft, c.left);
  EXPECT_EQ(r.outputLevelRight, c.right);
}

using C = PanelControl;
// Turning one hum switch on clears the other, but turning one off changes only itself.
INSTANTIATE_TEST_SUITE_P(
    Moves, PanelRules,
    ::testing::Values(RuleCase{"Hum50On", {{C::Hum50, 1}}, false, 1, 0, 49, 49},
                      RuleCase{"Hum60OnSwitches50Off", {{C::Hum50, 1}, {C::Hum60, 1}}, false, 0, 1, 49, 49},
                      RuleCase{"Hum50OnSwitches60Off", {{C::Hum60, 1}, {C::Hum50, 1}}, false, 1, 0, 49, 49},
                      RuleCase{"SwitchingOffLeavesTheOther", {{C::Hum60, 1}, {C::Hum50, 0}}, false, 0, 1, 49, 49},
                      RuleCase{"OutputsApart", {{C::OutputLeft, 10}, {C::OutputRight, 80}}, false, 0, 0, 10, 80},
                      RuleCase{"LockedLeftMovesRight", {{C::OutputLeft, 10}}, true, 0, 0, 10, 10},
                      RuleCase{"LockedRightMovesLeft", {{C::OutputLeft, 10}, {C::OutputRight, 80}}, true, 0, 0, 80,
                               80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelRecord, DefaultsAreThePanelsAndDamagedPositionsClamp) {
  SettingsRecord r = defaultSettingsRecord();
  EXPECT_EQ(r.threshold, 54);
  EXPECT_EQ(r.sensitivity, 54);
  EXPECT_EQ(r.attenuation, 0);
  EXPECT_EQ(r.outputLevelLeft, 49);
  r.threshold = -5;
  r.attenuation = 500;
  // One past the Output scale's last position, 99, though still valid on the 109-step scales.
  r.outputLevelRight = 100;
  r.hum50On = 7;
  clampToScales(r);
  EXPECT_EQ(r.threshold, 0);
  EXPECT_EQ(r.attenuation, 109);
  EXPECT_EQ(r.outputLevelRight, 99);
  EXPECT_EQ(r.hum50On, 7);  // switches are left as they are
}

}  // namespace
}  // namespace quellix
