#pragma once
// The bundle's Turtle, written from the port table (ports.h) and the panel's
// printed scales (panel_controls.h): manifest.ttl names the two plug-ins,
// their binary and their presets, quellix.ttl describes every port with its
// range, default, unit and scale points, presets.ttl holds the presets.

#include <string>
#include <vector>

#include "engine/settings_record.h"

namespace quellix::lv2 {

// A shipped settings file as an LV2 preset of each plug-in.
struct Preset {
  std::string name;            // the file's name without .qlx: the preset's label
  std::vector<uint8_t> bytes;  // the whole file: the record and its blocks
  SettingsRecord record;
  MethodSettings methods;
};

std::string manifestTurtle(const std::vector<Preset>& presets);
std::string pluginsTurtle();
// presets.ttl: each preset's port values in the ports' units and the file's
// bytes as the plug-in's state.
std::string presetsTurtle(const std::vector<Preset>& presets);

}  // namespace quellix::lv2
