/*
 * Moves stored settings between a record, the panel's copies and the engine, with the panel as the
 * middle stop both ways. Applying fills the panel and feeds the engine's setters from it;
 * collecting reads the engine into the panel and builds the record from that. Module methods
 * bypass the panel.
 */
#include "engine/settings.h"

namespace quellix {

// Each setter stores on its own, so a pass running meanwhile can see some new values and some old.
void ApplySettings(Processor& p, PanelSettings& panel, const int32_t v[12]) {
  panel.threshold = v[0];
  panel.attenuation = v[1];
  panel.sensitivity = v[2];
  panel.noiseReductionOn = v[3];
  panel.filtersOn = v[4];
  panel.rumbleOn = v[5];
  panel.hum50On = v[6];
  panel.hum60On = v[7];
  panel.popOn = v[8];
  panel.outputLevelLeft = v[9];
  panel.outputLevelRight = v[10];

  // Switches first; 60 Hz after 50 Hz, so a record with both on plays at 60 Hz.
  p.SetNoiseReductionOn(panel.noiseReductionOn);
  p.SetFiltersOn(panel.filtersOn);
  p.SetRumbleOn(panel.rumbleOn);
  p.SetHum50On(panel.hum50On);
  p.SetHum60On(panel.hum60On);
  p.SetPopOn(panel.popOn);
  p.SetThreshold(panel.threshold);
  p.SetAttenuation(panel.attenuation);
  p.SetSensitivity(panel.sensitivity);
  p.SetOutputLevelLeft(panel.outputLevelLeft);
  p.SetOutputLevelRight(panel.outputLevelRight);
}

// The field table fixes what each index means, for instance values[9] is the left output level, so
// its order and the indexes used above must change together.
void ApplySettings(Processor& p, PanelSettings& panel, const SettingsRecord& r) {
  int32_t values[12];
  for (int i = 0; i < 12; ++i) values[i] = r.*kSettingsRecordFields[i];
  ApplySettings(p, panel, values);
}

void CollectSettings(const Processor& p, PanelSettings& panel, SettingsRecord* r) {
  p.GetThreshold(&panel.threshold);
  p.GetAttenuation(&panel.attenuation);
  p.GetSensitivity(&panel.sensitivity);
  p.GetNoiseReductionOn(&panel.noiseReductionOn);
  p.GetFiltersOn(&panel.filtersOn);
  p.GetRumbleOn(&panel.rumbleOn);
  p.GetHum50On(&panel.hum50On);
  p.GetHum60On(&panel.hum60On);
  p.GetPopOn(&panel.popOn);
  p.GetOutputLevelLeft(&panel.outputLevelLeft);
  p.GetOutputLevelRight(&panel.outputLevelRight);

  r->threshold = panel.threshold;
  r->attenuation = panel.attenuation;
  r->sensitivity = panel.sensitivity;
  r->noiseReductionOn = panel.noiseReductionOn;
  r->filtersOn = panel.filtersOn;
  r->rumbleOn = panel.rumbleOn;
  r->hum50On = panel.hum50On;
  r->hum60On = panel.hum60On;
  r->popOn = panel.popOn;
  r->outputLevelLeft = panel.outputLevelLeft;
  r->outputLevelRight = panel.outputLevelRight;
  // The engine has no value for this field, and the caller's record may still hold one decoded
  // from a file.
  r->reserved = 0;
}

// Choosing an adaptive method can allocate inside the setter, so keep this off the audio thread.
void ApplyMethods(Processor& p, const MethodSettings& m) {
  p.SetNoiseReductionMethod(m.noiseReduction);
  p.SetPopMethod(m.pop);
  p.SetFiltersMethod(m.filters);
}

MethodSettings CollectMethods(const Processor& p) {
  MethodSettings m;
  p.GetNoiseReductionMethod(&m.noiseReduction);
  p.GetPopMethod(&m.pop);
  p.GetFiltersMethod(&m.filters);
  return m;
}

}  // namespace quellix
