#pragma once
// State of the hum filter (three state-variable notches at F, 2F, 3F) and the
// rumble filter (one broad notch at 40 Hz).

#include <atomic>

namespace quellix {

inline constexpr int kHumSections = 3;

// Written by Reset and by FilterHum / FilterRumble on the processing thread;
// humFrequency also by the GUI thread's hum switch setters (read once per call).
struct HumRumbleState {
  float humQ = 20.0f;                           // quality factor of every hum notch
  std::atomic<float> humFrequency{60.0f};       // hum base frequency F: 50 or 60 Hz
  float humBand[kHumSections][2] = {};         // [section][channel]; sections at F, 2F, 3F
  float humLow[kHumSections][2] = {};
  float rumbleBand[2] = {};                    // [channel]
  float rumbleLow[2] = {};
};

}  // namespace quellix
