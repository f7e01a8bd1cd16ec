// The parameter model: starting values, the setters' derived values, the
// getters, and moving settings between a record, the panel's copies and
// the Processor.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/processor.h"
#include "engine/settings.h"
#include "engine/settings_record.h"

namespace quellix {
namespace {

using Setter = int32_t (Processor::*)(int32_t);
using Getter = int32_t (Processor::*)(int32_t*) const;

// One row per setting, holding member pointers so that a single loop can drive any setter and
// getter pair. The starting value is what the getter must report straight after construction: a
// position for the scales, 0 or 1 for the switches.
struct Parameter {
  const char* name;
  Setter set;
  Getter get;
  int32_t startingValue;
};

// A setting gets the starting value, independence and save-and-open checks only by having a row
// here. ProcessingOn is the one row that is not part of the settings record, and the one switch
// that starts at 1.
const Parameter kParameters[] = {
    {"Threshold", &Processor::SetThreshold, &Processor::GetThreshold, 54},
    {"Attenuation", &Processor::SetAttenuation, &Processor::GetAttenuation, 0},
    {"Sensitivity", &Processor::SetSensitivity, &Processor::GetSensitivity, 54},
    {"NoiseReductionOn", &Processor::SetNoiseReductionOn, &Processor::GetNoiseReductionOn, 0},
    {"FiltersOn", &Processor::SetFiltersOn, &Processor::GetFiltersOn, 0},
    {"RumbleOn", &Processor::SetRumbleOn, &Processor::GetRumbleOn, 0},
    {"Hum50On", &Processor::SetHum50On, &Processor::GetHum50On, 0},
    {"Hum60On", &Processor::SetHum60On, &Processor::GetHum60On, 0},
    {"PopOn", &Processor::SetPopOn, &Processor::GetPopOn, 0},
    {"OutputLevelLeft", &Processor::SetOutputLevelLeft, &Processor::GetOutputLevelLeft, 49},
    {"OutputLevelRight", &Processor::SetOutputLevelRight, &Processor::GetOutputLevelRight, 49},
    {"ProcessingOn", &Processor::SetProcessingOn, &Processor::GetProcessingOn, 1},
};

// The getter's return value is a status, 0 for success, and the setting comes back through the
// pointer. The odd initial value makes a getter that reports success without writing fail the
// caller's comparison.
int32_t get(const Processor& p, Getter g) {
  int32_t v = -12345;
  EXPECT_EQ((p.*g)(&v), 0);
  return v;
}

TEST(Parameters, ConstructionSetsTheDocumentedStartingValues) {
  Processor p;
  for (const Parameter& q : kParameters) EXPECT_EQ(get(p, q.get), q.startingValue) << q.name;
  // The stored position and the derived power disagree on purpose at this point: position 54 would
  // give 10^-2.5, about 0.0032.
  EXPECT_EQ(p.noise.nrThresholdPower.load(), 4.0f);  // not what position 54 derives
  EXPECT_EQ(p.noise.nrFloorGain.load(), 1.0f);
  // Unlike the threshold power, this factor already matches its starting position, 54: 10^1.2 /
  // 2048 is about 0.00774.
  EXPECT_FLOAT_EQ(p.pops.popSensitivityFactor.load(),
                  static_cast<float>(std::pow(10.0, 54.0 / 45) / 2048));
  EXPECT_EQ(p.filters.humFrequency.load(), 60.0f);
  EXPECT_EQ(p.filters.humQ, 20.0f);
  EXPECT_EQ(p.peakLeft.load(), kPeakFloor);
  EXPECT_EQ(p.peakRight.load(), kPeakFloor);
  EXPECT_EQ(p.sampleRate, 0);
  EXPECT_EQ(p.bytesPerSample, 0);
  EXPECT_EQ(p.channels, 0);
}

// The expected numbers follow three curves over the position p. Threshold power is 10^(2.5 * (27 -
// p) / 27), so 27 gives 1 and 0 gives 10^2.5 = 316.23. Floor gain is 10^(-p / 30), so 30 gives
// 0.1. The sensitivity factor is 10^(p / 45) / 2048, so 45 gives 10 / 2048.
TEST(Parameters, SettersDeriveThePhysicalValues) {
  struct Case {
    const char* what;
    Setter set;
    int32_t position;
    std::function<float(const Processor&)> derived;
    double expected;
    // Set for the rows whose power of ten has exponent 0, where the result must match to the bit;
    // the others allow for rounding.
    bool exact;
  };
  auto threshold = [](const Processor& p) { return p.noise.nrThresholdPower.load(); };
  auto floorGain = [](const Processor& p) { return p.noise.nrFloorGain.load(); };
  auto sensitivity = [](const Processor& p) { return p.pops.popSensitivityFactor.load(); };
  const Case cases[] = {
      {"threshold", &Processor::SetThreshold, 27, threshold, 1.0, true},
      {"threshold", &Processor::SetThreshold, 0, threshold, 316.22777, false},
      {"threshold", &Processor::SetThreshold, 54, threshold, std::pow(10.0, -2.5), false},
      {"threshold", &Processor::SetThreshold, 109, threshold, 2.5551e-8, false},
      {"attenuation", &Processor::SetAttenuation, 0, floorGain, 1.0, true},
      {"attenuation", &Processor::SetAttenuation, 30, floorGain, 0.1, false},
      {"attenuation", &Processor::SetAttenuation, 54, floorGain, std::pow(10.0, -36.0 / 20), false},
      {"attenuation", &Processor::SetAttenuation, 109, floorGain, std::pow(10.0, -109.0 / 30), false},
      {"sensitivity", &Processor::SetSensitivity, 0, sensitivity, 1.0 / 2048, true},
      {"sensitivity", &Processor::SetSensitivity, 45, sensitivity, 10.0 / 2048, false},
      {"sensitivity", &Processor::SetSensitivity, 54, sensitivity, 0.0077387, false},
      {"sensitivity", &Processor::SetSensitivity, 109, sensitivity, 0.12909, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " at " << c.position);
    // A new Processor for each row keeps a value derived by an earlier row from passing for this
    // one's.
    Processor p;
    EXPECT_EQ((p.*c.set)(c.position), 0);
    const float value = c.derived(p);
    if (c.exact) {
      EXPECT_EQ(value, static_cast<float>(c.expected));
    } else {
      // The tolerance is relative because the expected values run from 316 down to 2.6e-8; a fixed
      // one loose enough for the largest would accept nearly anything for the smallest.
      EXPECT_NEAR(value, c.expected, 1e-4 * c.expected);
    }
  }
}

TEST(Parameters, TheThresholdPowerKeeps4UntilTheFirstSetThreshold) {
  Processor p;
  p.SetAttenuation(30);
  p.SetSensitivity(10);
  p.SetNoiseReductionOn(1);
  p.SetOutputLevelLeft(3);
  EXPECT_EQ(p.noise.nrThresholdPower.load(), 4.0f);
  // 54 is already the stored position, so a setter that skipped unchanged values would leave the
  // power at 4 and fail here.
  p.SetThreshold(54);
  EXPECT_FLOAT_EQ(p.noise.nrThresholdPower.load(), static_cast<float>(std::pow(10.0, -2.5)));
}

TEST(Parameters, EverySetterStoresItsValueUncheckedAndTouchesNoOtherSetting) {
  for (const Parameter& q : kParameters) {
    // Both values lie outside the scales and are neither 0 nor 1, so clamping a position or
    // reducing a switch to 0 or 1 would show. Range limits belong to clampToScales, not to these
    // setters.
    for (int32_t value : {777, -5}) {
      SCOPED_TRACE(testing::Message() << q.name << " = " << value);
      Processor p;
      EXPECT_EQ((p.*q.set)(value), 0);
      EXPECT_EQ(get(p, q.get), value);
      for (const Parameter& other : kParameters) {
        // Rows are told apart by address. For the hum switches this also shows that the Processor
        // lets both be on, whereas setPanelControl makes them exclude each other.
        if (&other != &q) {
          EXPECT_EQ(get(p, other.get), other.startingValue) << other.name;
        }
      }
    }
  }
}

// The frequency follows whichever switch was turned on last. Turning a switch off leaves the
// frequency alone, even with both off, so it cannot be worked out from the two switch states.
TEST(Parameters, AHumSwitchSetsTheFrequencyOnlyWhenTurnedOn) {
  Processor p;
  p.SetHum50On(1);
  EXPECT_EQ(p.filters.humFrequency.load(), 50.0f);
  p.SetHum50On(0);
  p.SetHum60On(0);
  EXPECT_EQ(p.filters.humFrequency.load(), 50.0f);
  p.SetHum50On(1);
  p.SetHum60On(2);  // any non-zero value is on
  EXPECT_EQ(p.filters.humFrequency.load(), 60.0f);
  EXPECT_EQ(get(p, &Processor::GetHum50On), 1);  // the other switch stays on
  p.SetHum60On(0);
  EXPECT_EQ(p.filters.humFrequency.load(), 60.0f);
}

// The peaks are stored directly, so no audio has to run, and they differ so that swapped left and
// right getters would be noticed.
TEST(Meters, GettersReportThePeaksInMeterUnits) {
  Processor p;
  p.peakLeft.store(0.5f);
  p.peakRight.store(2.0f);
  EXPECT_EQ(get(p, &Processor::GetMeterLeft), 233);
  EXPECT_EQ(get(p, &Processor::GetMeterRight), 276);
}

// The five positions all differ, so a mix-up between two of them shows, and the switches are 1
// because they start at 0. Positions 27, 30 and 45 also derive round values: 1.0, 0.1 and 10 /
// 2048.
SettingsRecord distinctRecord() {
  SettingsRecord r;
  r.threshold = 27;
  r.attenuation = 30;
  r.sensitivity = 45;
  r.noiseReductionOn = 1;
  r.filtersOn = 1;
  r.rumbleOn = 1;
  r.hum50On = 1;
  r.hum60On = 1;
  r.popOn = 1;
  r.outputLevelLeft = 10;
  r.outputLevelRight = 150;  // outside the control's range: passed on as it is
  r.reserved = 12345;
  return r;
}

// Compares the eleven settings that the record and the Processor share. The record's reserved
// field has no getter here, and ProcessingOn has no field in the record.
void expectProcessorHolds(const Processor& p, const SettingsRecord& r) {
  EXPECT_EQ(get(p, &Processor::GetThreshold), r.threshold);
  EXPECT_EQ(get(p, &Processor::GetAttenuation), r.attenuation);
  EXPECT_EQ(get(p, &Processor::GetSensitivity), r.sensitivity);
  EXPECT_EQ(get(p, &Processor::GetNoiseReductionOn), r.noiseReductionOn);
  EXPECT_EQ(get(p, &Processor::GetFiltersOn), r.filtersOn);
  EXPECT_EQ(get(p, &Processor::GetRumbleOn), r.rumbleOn);
  EXPECT_EQ(get(p, &Processor::GetHum50On), r.hum50On);
  EXPECT_EQ(get(p, &Processor::GetHum60On), r.hum60On);
  EXPECT_EQ(get(p, &Processor::GetPopOn), r.popOn);
  EXPECT_EQ(get(p, &Processor::GetOutputLevelLeft), r.outputLevelLeft);
  EXPECT_EQ(get(p, &Processor::GetOutputLevelRight), r.outputLevelRight);
}

// The panel keeps its own copy of the eleven settings, so ApplySettings and CollectSettings must
// each leave it in step with the record.
void expectPanelHolds(const PanelSettings& s, const SettingsRecord& r) {
  EXPECT_EQ(s.threshold, r.threshold);
  EXPECT_EQ(s.attenuation, r.attenuation);
  EXPECT_EQ(s.sensitivity, r.sensitivity);
  EXPECT_EQ(s.noiseReductionOn, r.noiseReductionOn);
  EXPECT_EQ(s.filtersOn, r.filtersOn);
  EXPECT_EQ(s.rumbleOn, r.rumbleOn);
  EXPECT_EQ(s.hum50On, r.hum50On);
  EXPECT_EQ(s.hum60On, r.hum60On);
  EXPECT_EQ(s.popOn, r.popOn);
  EXPECT_EQ(s.outputLevelLeft, r.outputLevelLeft);
  EXPECT_EQ(s.outputLevelRight, r.outputLevelRight);
}

TEST(ApplySettings, PassesElevenValuesInRecordOrderAndLeavesTheInOutSwitch) {
  const SettingsRecord r = distinctRecord();
  // The order is the contract of the array overload: values are matched by index alone, and the
  // last one is the reserved field.
  const int32_t values[12] = {r.threshold,  r.attenuation, r.sensitivity, r.noiseReductionOn,
                              r.filtersOn,  r.rumbleOn,    r.hum50On,     r.hum60On,
                              r.popOn,      r.outputLevelLeft, r.outputLevelRight, r.reserved};
  for (int overload = 0; overload < 2; ++overload) {
    SCOPED_TRACE(overload == 0 ? "twelve values" : "record");
    Processor p;
    // The switch starts at 1, so it is set to 0 first; otherwise a call that wrongly turned
    // processing on would go unnoticed.
    p.SetProcessingOn(0);
    PanelSettings panel;
    if (overload == 0) ApplySettings(p, panel, values);
    else ApplySettings(p, panel, r);
    expectProcessorHolds(p, r);
    expectPanelHolds(panel, r);
    EXPECT_EQ(get(p, &Processor::GetProcessingOn), 0);
    EXPECT_EQ(p.noise.nrThresholdPower.load(), 1.0f);
    EXPECT_FLOAT_EQ(p.noise.nrFloorGain.load(), 0.1f);
    EXPECT_FLOAT_EQ(p.pops.popSensitivityFactor.load(), 10.0f / 2048);
    // Both hum switches on: the 60 Hz one is set last.
    EXPECT_EQ(p.filters.humFrequency.load(), 60.0f);
  }
}

TEST(ApplySettings, WithNeitherHumSwitchOnTheFrequencyStaysAndPosition54StillDerives) {
  Processor p;
  // Leaves the frequency at 50, not the 60 of a new Processor, so a reset during ApplySettings
  // would show. The record's hum50On, not set below, must then turn the switch off without moving
  // the frequency.
  p.SetHum50On(1);
  SettingsRecord r;
  r.threshold = 54;
  r.sensitivity = 54;
  r.outputLevelLeft = 49;
  r.outputLevelRight = 49;
  PanelSettings panel;
  ApplySettings(p, panel, r);
  EXPECT_EQ(p.filters.humFrequency.load(), 50.0f);
  EXPECT_EQ(get(p, &Processor::GetHum50On), 0);
  EXPECT_FLOAT_EQ(p.noise.nrThresholdPower.load(), static_cast<float>(std::pow(10.0, -2.5)));
}

TEST(CollectSettings, ReadsTheProcessorIntoThePanelAndWritesZeroAtOffset44) {
  Processor p;
  PanelSettings panel;  // stale copies: the processor was changed behind them
  const SettingsRecord want = distinctRecord();
  p.SetThreshold(want.threshold);
  p.SetAttenuation(want.attenuation);
  p.SetSensitivity(want.sensitivity);
  p.SetNoiseReductionOn(want.noiseReductionOn);
  p.SetFiltersOn(want.filtersOn);
  p.SetRumbleOn(want.rumbleOn);
  p.SetHum50On(want.hum50On);
  p.SetHum60On(want.hum60On);
  p.SetPopOn(want.popOn);
  p.SetOutputLevelLeft(want.outputLevelLeft);
  p.SetOutputLevelRight(want.outputLevelRight);
  SettingsRecord r;
  // A non-zero start proves that CollectSettings writes the field itself and does not merely leave
  // a zero in place.
  r.reserved = 99;
  CollectSettings(p, panel, &r);
  expectPanelHolds(panel, want);
  const int32_t* got = &r.threshold;  // the record is twelve int32 in file order
  const int32_t* wanted = &want.threshold;
  // Field i sits at byte offset 4 * i, which relies on the record's fields being declared in file
  // order without gaps. The loop stops before index 11, the reserved field at offset 44, which is
  // checked separately.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], wanted[i]) << "offset " << 4 * i;
  EXPECT_EQ(r.reserved, 0);
}

// Follows the whole path: Processor to record with CollectSettings, record to bytes, bytes back to
// a record, and on to a second Processor with ApplySettings. The positions sit at or near the ends
// of their scales.
TEST(Settings, SaveThenOpenRestoresEverySwitchAndPosition) {
  Processor saved;
  saved.SetThreshold(3);
  saved.SetAttenuation(109);
  saved.SetSensitivity(0);
  saved.SetFiltersOn(1);
  saved.SetHum50On(1);
  saved.SetPopOn(1);
  saved.SetOutputLevelLeft(0);
  saved.SetOutputLevelRight(99);
  PanelSettings panel;
  SettingsRecord r;
  CollectSettings(saved, panel, &r);
  uint8_t bytes[kSettingsFileSize];
  encodeSettingsRecord(r, bytes);
  EXPECT_EQ(bytes[44] | bytes[45] | bytes[46] | bytes[47], 0);

  SettingsRecord loaded;
  // ASSERT, because after a failed decode the comparisons below would say nothing about the saved
  // settings.
  ASSERT_TRUE(decodeSettingsRecord(bytes, sizeof bytes, &loaded));
  Processor opened;
  opened.SetProcessingOn(0);
  PanelSettings openedPanel;
  ApplySettings(opened, openedPanel, loaded);
  for (const Parameter& q : kParameters) {
    // The in/out switch is not saved: it stays 1 in the first Processor and 0 in the second, so
    // comparing them would fail.
    if (q.set == &Processor::SetProcessingOn) continue;
    EXPECT_EQ(get(opened, q.get), get(saved, q.get)) << q.name;
  }
  EXPECT_EQ(get(opened, &Processor::GetProcessingOn), 0);
  // The frequency has no field of its own in the record; it comes back because applying hum50On =
  // 1 sets it again.
  EXPECT_EQ(opened.filters.humFrequency.load(), 50.0f);
}

}  // namespace
}  // namespace quellix
