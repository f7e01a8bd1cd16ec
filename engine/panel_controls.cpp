/*
 * Converts between slider positions and the figures printed beside them, and reads or writes
 * single controls of a settings record. The conversions are linear from top to bottom, so falling
 * and rising scales share the same formulas. setPanelControl stores values as given; clampToScales
 * is the separate step that brings sliders into range.
 */
#include "engine/panel_controls.h"

#include <algorithm>
#include <cmath>

namespace quellix {

double scaleValue(const PrintedScale& s, int32_t position) {
  return s.top + (s.bottom - s.top) * position / s.lastPosition;
}

double scaleMark(const PrintedScale& s, int32_t mark) {
  return s.top + (s.bottom - s.top) * mark / (s.marks - 1);
}

// Looks for a printed figure whose nearest position is this one, so that its exact value is shown:
// Threshold's figure 3 is 0 dB and lands on position 54, where scaleValue alone would give about
// 0.33.
double shownValue(const PrintedScale& s, int32_t position) {
  for (int32_t m = 0; m < s.marks; ++m) {
    if (scalePosition(s, scaleMark(s, m)) == position) return scaleMark(s, m);
  }
  return scaleValue(s, position);
}

int32_t scalePosition(const PrintedScale& s, double value) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(value)) return s.defaultPosition;
  const double p = (value - s.top) / (s.bottom - s.top) * s.lastPosition;
  const double clamped = std::clamp(p, 0.0, static_cast<double>(s.lastPosition));
  // Subtracting 0.5 before rounding up sends halves to the lower position: 0 dB on Threshold gives
  // 54.5, hence 54, while 54.6 would give 55.
  return static_cast<int32_t>(std::ceil(clamped - 0.5));
}

void setPanelControl(SettingsRecord& r, PanelControl control, int32_t value, bool lock) {
  switch (control) {
    case PanelControl::NoiseReduction: r.noiseReductionOn = value; break;
    case PanelControl::Threshold: r.threshold = value; break;
    case PanelControl::Attenuation: r.attenuation = value; break;
    case PanelControl::Pop: r.popOn = value; break;
    case PanelControl::Sensitivity: r.sensitivity = value; break;
    case PanelControl::Filters: r.filtersOn = value; break;
    case PanelControl::Rumble: r.rumbleOn = value; break;
    case PanelControl::Hum50:
      r.hum50On = value;
      // Switching off leaves the partner as it was, so both filters may be off.
      r.hum60On = humPartnerAfter(value, r.hum60On);
      break;
    case PanelControl::Hum60:
      r.hum60On = value;
      r.hum50On = humPartnerAfter(value, r.hum50On);
      break;
    case PanelControl::OutputLeft:
      r.outputLevelLeft = value;
      // Lock copies the position itself, so an earlier offset between the two sliders is lost.
      if (lock) r.outputLevelRight = value;
      break;
    case PanelControl::OutputRight:
      r.outputLevelRight = value;
      if (lock) r.outputLevelLeft = value;
      break;
  }
}

int32_t panelControlValue(const SettingsRecord& r, PanelControl control) {
  switch (control) {
    case PanelControl::NoiseReduction: return r.noiseReductionOn;
    case PanelControl::Threshold: return r.threshold;
    case PanelControl::Attenuation: return r.attenuation;
    case PanelControl::Pop: return r.popOn;
    case PanelControl::Sensitivity: return r.sensitivity;
    case PanelControl::Filters: return r.filtersOn;
    case PanelControl::Rumble: return r.rumbleOn;
    case PanelControl::Hum50: return r.hum50On;
    case PanelControl::Hum60: return r.hum60On;
    case PanelControl::OutputLeft: return r.outputLevelLeft;
    case PanelControl::OutputRight: return r.outputLevelRight;
  }
  // Reached only by a value that names no enumerator.
  return 0;
}

SettingsRecord defaultSettingsRecord() {
  const PanelSettings& d = kPanelDefaults;
  SettingsRecord r;
  r.threshold = d.threshold;
  r.attenuation = d.attenuation;
  r.sensitivity = d.sensitivity;
  r.noiseReductionOn = d.noiseReductionOn;
  r.filtersOn = d.filtersOn;
  r.rumbleOn = d.rumbleOn;
  r.hum50On = d.hum50On;
  r.hum60On = d.hum60On;
  r.popOn = d.popOn;
  r.outputLevelLeft = d.outputLevelLeft;
  r.outputLevelRight = d.outputLevelRight;
  r.reserved = 0;
  return r;
}

// The on/off switches are left as they are.
void clampToScales(SettingsRecord& r) {
  auto clamp = [](int32_t& position, const PrintedScale& s) { position = std::clamp(position, 0, s.lastPosition); };
  clamp(r.threshold, kThresholdScale);
  clamp(r.attenuation, kAttenuationScale);
  clamp(r.sensitivity, kSensitivityScale);
  clamp(r.outputLevelLeft, kOutputScale);
  clamp(r.outputLevelRight, kOutputScale);
}

}  // namespace quellix
