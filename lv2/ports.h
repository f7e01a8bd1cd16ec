#pragma once
// The ports of the two plug-ins, one table in the stereo plug-in's order:
// the plug-in connects by it and the Turtle generator describes it, so the
// two cannot disagree. The mono plug-in has the ports without `stereoOnly`,
// numbered in the same order.

#include <cstdint>

#include <algorithm>

#include "engine/processor.h"
#include "engine/panel_controls.h"

namespace quellix::lv2 {

enum class PortRole {
  InLeft,
  InRight,
  OutLeft,
  OutRight,
  Enabled,  // In/Out
  Method,   // classic or adaptive, for every module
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
  Lock,
  MeterLeft,
  MeterRight,
  Latency,
};
inline constexpr int kPortRoles = 21;

enum class PortKind {
  AudioIn,
  AudioOut,
  Switch,   // a panel switch, 0 or 1
  Method,   // kMethodClassic or kMethodAdaptive
  Slider,   // a panel slider in the units of its printed scale
  Meter,    // peak of the last block, dB relative to full scale
  Latency,  // the chain's delay in frames
};

// The range of the meter ports: the panel's meters start at -72 dB; gains up
// to +18 dB on the Output sliders can take a peak above full scale.
inline constexpr double kMeterFloorDb = -72.0;
inline constexpr double kMeterCeilingDb = 24.0;
// The largest delay of the chain: Pop, Noise Reduction and the filters all on,
// with whichever method delays more (the adaptive hum removal looks ahead).
inline constexpr int32_t kMaxChainLatency =
    std::max(kPopLatency + kNrLatency, kClickLatency + kAnrLatency + kAdaptiveHumLatency);

struct PortInfo {
  PortRole role;
  PortKind kind;
  bool stereoOnly;
  const char* symbol;      // stereo symbol
  const char* name;        // stereo name
  const char* monoSymbol;  // for the mono plug-in, where it differs; else null
  const char* monoName;
  PanelControl control;           // Switch and Slider ports of the panel
  const PrintedScale* scale;      // Slider ports
  const char* unit;               // units: name, or null
  int32_t defaultOn;              // Switch and Method ports
};

inline constexpr PortInfo kPorts[kPortRoles] = {
    {PortRole::InLeft, PortKind::AudioIn, false, "in_l", "In Left", "in", "In", {}, nullptr, nullptr, 0},
    {PortRole::InRight, PortKind::AudioIn, true, "in_r", "In Right", nullptr, nullptr, {}, nullptr, nullptr, 0},
    {PortRole::OutLeft, PortKind::AudioOut, false, "out_l", "Out Left", "out", "Out", {}, nullptr, nullptr, 0},
    {PortRole::OutRight, PortKind::AudioOut, true, "out_r", "Out Right", nullptr, nullptr, {}, nullptr, nullptr, 0},
    {PortRole::Enabled, PortKind::Switch, false, "enabled", "In/Out", nullptr, nullptr, {}, nullptr, nullptr, 1},
    {PortRole::Method, PortKind::Method, false, "method", "Method", nullptr, nullptr, {}, nullptr, nullptr,
     kMethodClassic},
    {PortRole::NoiseReduction, PortKind::Switch, false, "noise_reduction", "Noise Reduction", nullptr, nullptr,
     PanelControl::NoiseReduction, nullptr, nullptr, kPanelDefaults.noiseReductionOn},
    {PortRole::Threshold, PortKind::Slider, false, "threshold", "Threshold", nullptr, nullptr,
     PanelControl::Threshold, &kThresholdScale, "db", 0},
    {PortRole::Attenuation, PortKind::Slider, false, "attenuation", "Attenuation", nullptr, nullptr,
     PanelControl::Attenuation, &kAttenuationScale, "db", 0},
    {PortRole::Pop, PortKind::Switch, false, "pop", "Pop", nullptr, nullptr, PanelControl::Pop, nullptr, nullptr,
     kPanelDefaults.popOn},
    {PortRole::Sensitivity, PortKind::Slider, false, "sensitivity", "Sensitivity", nullptr, nullptr,
     PanelControl::Sensitivity, &kSensitivityScale, "pc", 0},
    {PortRole::Filters, PortKind::Switch, false, "filters", "Filters", nullptr, nullptr, PanelControl::Filters,
     nullptr, nullptr, kPanelDefaults.filtersOn},
    {PortRole::Rumble, PortKind::Switch, false, "rumble", "Rumble", nullptr, nullptr, PanelControl::Rumble, nullptr,
     nullptr, kPanelDefaults.rumbleOn},
    {PortRole::Hum50, PortKind::Switch, false, "hum50", "50 Hz Hum", nullptr, nullptr, PanelControl::Hum50, nullptr,
     nullptr, kPanelDefaults.hum50On},
    {PortRole::Hum60, PortKind::Switch, false, "hum60", "60 Hz Hum", nullptr, nullptr, PanelControl::Hum60, nullptr,
     nullptr, kPanelDefaults.hum60On},
    {PortRole::OutputLeft, PortKind::Slider, false, "output_l", "Output Left", "output", "Output",
     PanelControl::OutputLeft, &kOutputScale, "db", 0},
    {PortRole::OutputRight, PortKind::Slider, true, "output_r", "Output Right", nullptr, nullptr,
     PanelControl::OutputRight, &kOutputScale, "db", 0},
    {PortRole::Lock, PortKind::Switch, true, "lock", "Lock", nullptr, nullptr, {}, nullptr, nullptr, 0},
    {PortRole::MeterLeft, PortKind::Meter, false, "meter_l", "Meter Left", "meter", "Meter", {}, nullptr, "db", 0},
    {PortRole::MeterRight, PortKind::Meter, true, "meter_r", "Meter Right", nullptr, nullptr, {}, nullptr, "db", 0},
    {PortRole::Latency, PortKind::Latency, false, "latency", "Latency", nullptr, nullptr, {}, nullptr, "frame", 0},
};

inline constexpr uint32_t portCount(bool stereo) {
  uint32_t n = 0;
  for (const PortInfo& p : kPorts) n += stereo || !p.stereoOnly ? 1 : 0;
  return n;
}

// The port at `index` of the mono or stereo plug-in, or null past the end.
inline constexpr const PortInfo* portAt(bool stereo, uint32_t index) {
  for (const PortInfo& p : kPorts) {
    if (!stereo && p.stereoOnly) continue;
    if (index-- == 0) return &p;
  }
  return nullptr;
}

inline constexpr const char* portSymbol(const PortInfo& p, bool stereo) {
  return !stereo && p.monoSymbol ? p.monoSymbol : p.symbol;
}
inline constexpr const char* portName(const PortInfo& p, bool stereo) {
  return !stereo && p.monoName ? p.monoName : p.name;
}

// Every role sits at its own place in the table.
inline constexpr bool rolesInOrder() {
  for (int i = 0; i < kPortRoles; ++i) {
    if (static_cast<int>(kPorts[i].role) != i) return false;
  }
  return true;
}
static_assert(rolesInOrder());
static_assert(portCount(false) == 16 && portCount(true) == 21);

}  // namespace quellix::lv2
