#pragma once
// Reading and writing settings files (the 48-byte record), and keeping the
// positions a file gives within the panel's ranges. Errors come back as one
// line of text naming the file.
//
// Thread safety: every function may be called from any thread.

#include <string>

#include "engine/panel_controls.h"
#include "engine/settings_record.h"

namespace quellix {

// The last positions of the sliders.

// Brings the five slider positions within their ranges; the switches are
// left as they are.
void clampPositions(SettingsRecord& record);

// Reads the record from the first 48 bytes of `path`. Returns an empty
// string, or why the file cannot be used (it cannot be read, or it is shorter
// than a settings file).
std::string readSettingsFile(const std::string& path, SettingsRecord* record);
// The same, and the methods from the file's methods block (all classic
// without one).
std::string readSettingsFile(const std::string& path, SettingsRecord* record, MethodSettings* methods);

// Writes the 48 bytes of `record` to `path` through a temporary file beside
// it, renamed over it only when complete. An existing file is replaced only
// with `overwrite`. Returns an empty string, or why nothing was written.
std::string writeSettingsFile(const std::string& path, const SettingsRecord& record, bool overwrite);
// The same with the methods: a methods block follows the record unless every
// module is classic, so classic settings stay a 48-byte file.
std::string writeSettingsFile(const std::string& path, const SettingsRecord& record,
                              const MethodSettings& methods, bool overwrite);

// Where the shipped preset `name` lies for a program in `programFolder`:
// <programFolder>/../share/quellix/presets/<name>.qlx, as installed and as
// the build tree holds it. Empty when `name` is not a plain file name.
std::string presetPath(const std::string& programFolder, const std::string& name);
// The presets folder itself (it need not exist).
std::string presetsFolder(const std::string& programFolder);

}  // namespace quellix
