#pragma once
// Reading and writing settings files (the 48-byte record) for the command.
// Errors come back as one line of text naming the file.
//
// Thread safety: every function may be called from any thread.

#include <string>

#include "engine/settings_record.h"

namespace quellix::cli {

// Reads the record from the first 48 bytes of `path`. Returns an empty
// string, or why the file cannot be used (it cannot be read, or it is shorter
// than a settings file).
std::string readSettingsFile(const std::string& path, SettingsRecord* record);

// Writes the 48 bytes of `record` to `path` through a temporary file beside
// it, renamed over it only when complete. An existing file is replaced only
// with `overwrite`. Returns an empty string, or why nothing was written.
std::string writeSettingsFile(const std::string& path, const SettingsRecord& record, bool overwrite);

}  // namespace quellix::cli
