#pragma once
// What the panel's controls mean, apart from any widget: each slider's
// printed scale spread evenly over its positions (as the artwork prints it),
// the conversion between a value on that scale and a position, and the
// panel's rules for the controls that act on one another (the two hum
// switches, the two Output sliders under Lock). Pure functions over plain
// values, with no LV2 and no Qt in them, so the plug-in and any later caller
// (an option in dB, a tool) share one copy.
//
// Thread safety: pure functions; any thread.

#include <cstdint>

#include "engine/settings.h"
#include "engine/settings_record.h"

namespace quellix {

inline constexpr int32_t kLastControlPosition = 109;  // Threshold, Attenuation, Sensitivity
inline constexpr int32_t kLastOutputPosition = 99;    // Output left and right

// A slider's printed scale: the figures run evenly from `top` (position 0,
// the top of the travel) to `bottom` (the last position). The panel's
// figures stand at positions i * last / (marks - 1), halves rounded towards
// the top, which puts the middle figure on the default position.
struct PrintedScale {
  double top;               // value printed at position 0
  double bottom;            // value printed at lastPosition
  int32_t lastPosition;     // 109 for the long sliders, 99 for Output
  int32_t defaultPosition;  // where the knob starts
  int32_t marks;            // printed figures from top to bottom
};

inline constexpr PanelSettings kPanelDefaults{};

// Threshold: 36, 24, 12, 0 (the default), -12, -24, -36 dB, a relative scale.
inline constexpr PrintedScale kThresholdScale{36.0, -36.0, kLastControlPosition, kPanelDefaults.threshold, 7};
// Attenuation: 0 (the default) to 36 dB.
inline constexpr PrintedScale kAttenuationScale{0.0, 36.0, kLastControlPosition, kPanelDefaults.attenuation, 7};
// Sensitivity: 100 %, 75, 50 (the default), 25, 0.
inline constexpr PrintedScale kSensitivityScale{100.0, 0.0, kLastControlPosition, kPanelDefaults.sensitivity, 5};
// Output: +18, 12, 6, 0 (the default), -6, -12, -18 dB, the gain itself
// (0.36 dB per position; the table makes the default exactly 0 dB).
inline constexpr PrintedScale kOutputScale{18.0, -18.0, kLastOutputPosition, kPanelDefaults.outputLevelLeft, 7};

// The value printed at `position` (0..last) of the scale.
double scaleValue(const PrintedScale& scale, int32_t position);
// The value of printed figure `mark` (0 = the top one).
double scaleMark(const PrintedScale& scale, int32_t mark);
// The value to show for `position`: the printed figure that stands there
// (0 dB at position 54 of Threshold), else scaleValue.
double shownValue(const PrintedScale& scale, int32_t position);
// The position nearest `value`, halves towards the top, within 0..last; a
// value that is not a number gives the default position.
int32_t scalePosition(const PrintedScale& scale, double value);

// The panel's switches and sliders as they name the settings.
enum class PanelControl {
  NoiseReduction,
  Threshold,
  Attenuation,
  Pop,
  Sensitivity,
  Filters,
  Rumble,
  Hum50,
  Hum60,
  OutputLeft,
  OutputRight,
};

// The panel's hum rule: switching one hum filter on switches the other
// off. The other switch's state once this one is set to `value`.
inline int32_t humPartnerAfter(int32_t value, int32_t partner) { return value != 0 ? 0 : partner; }

// Sets one control in `record` as the panel does: a switch to 0/1, a slider
// to its position. Switching one hum filter on switches the other off. With
// `lock` on, moving one Output slider puts the other at the same position.
void setPanelControl(SettingsRecord& record, PanelControl control, int32_t value, bool lock);

// The value of one control in `record`: a switch's state, a slider's position.
int32_t panelControlValue(const SettingsRecord& record, PanelControl control);

// The settings of a freshly started panel, as a record (offset 44 is 0).
SettingsRecord defaultSettingsRecord();

// Brings the five slider positions of `record` within their scales.
void clampToScales(SettingsRecord& record);

}  // namespace quellix
