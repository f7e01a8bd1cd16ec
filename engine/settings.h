#pragma once
// Moving settings between a SettingsRecord, the panel's own copies and the
// Processor.

#include <cstdint>

#include "engine/processor.h"
#include "engine/settings_record.h"

namespace quellix {

// The panel's copies of the eleven stored settings, from which it draws its
// switches and controls. The window owns one; tools may use their own.
struct PanelSettings {
  int32_t threshold = 54;
  int32_t attenuation = 0;
  int32_t sensitivity = 54;
  int32_t noiseReductionOn = 0;
  int32_t filtersOn = 0;
  int32_t rumbleOn = 0;
  int32_t hum50On = 0;
  int32_t hum60On = 0;
  int32_t popOn = 0;
  int32_t outputLevelLeft = 49;
  int32_t outputLevelRight = 49;
};

// Stores the first eleven values of `values` (record order) in `panel` and
// passes them to `processor` in the order: switches (noise reduction,
// filters, rumble, 50 Hz, 60 Hz, pop), then threshold, attenuation,
// sensitivity, output left, output right. The twelfth value is ignored.
void ApplySettings(Processor& processor, PanelSettings& panel, const int32_t values[12]);
void ApplySettings(Processor& processor, PanelSettings& panel, const SettingsRecord& record);

// Reads every setting back from `processor` into `panel`, then fills
// `record` from them with 0 at offset 44.
void CollectSettings(const Processor& processor, PanelSettings& panel, SettingsRecord* record);

// The method of each module, to and from `processor`.
void ApplyMethods(Processor& processor, const MethodSettings& methods);
MethodSettings CollectMethods(const Processor& processor);

}  // namespace quellix
