#pragma once
// The command line of quellix-render, parsed into a plain record, and the
// settings it describes: the defaults, then a settings file, then the
// setting options in the order they were given. Nothing here touches a file
// or ends the process; errors come back as text for the usage message.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/settings_file.h"
#include "engine/settings_record.h"
#include "formats/sample_format.h"

namespace quellix::cli {

// The panel's settings as the options name them.
enum class Setting {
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

struct SettingChange {
  Setting setting;
  int32_t value;  // a position, or 0/1 for a switch
};

inline constexpr int kMaxJobs = 1024;

struct Options {
  std::vector<std::string> inputs;     // in command-line order
  std::string output;                  // -o: the output of the one input
  std::string outputDir;               // -d: folder of the outputs, named as their inputs
  std::string settingsFile;            // -s: empty for none
  std::string saveSettings;            // --save-settings: empty for none
  std::vector<SettingChange> changes;  // setting options, in command-line order
  int jobs = 0;                        // -j; 0 = one per processor
  bool overwrite = false;
  bool quiet = false;
  bool everyFormat = false;            // --all-formats, or implied by the format and pipe options
  bool changeBits = false;             // --bits: write `bits` instead of the source's samples
  SampleFormat bits;
  bool noDither = false;               // --no-dither
  bool stripMetadata = false;          // --strip-metadata
  bool help = false;     // -h: the rest of the line is not looked at
  bool version = false;  // --version: likewise
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name. Options and inputs may come
// in any order; "--" ends the options. Besides each option's own checks, the
// combination is checked: some input (or only --save-settings), exactly one
// of -o (with one input) and -d, and no two inputs of the same file name
// into one -d folder.
ParseResult parseOptions(const std::vector<std::string>& args);

// The name of standard input and standard output on the command line.
inline constexpr const char* kStandardStream = "-";

// Where input `index` is rendered to: -o, or the input's file name in -d.
std::string outputPathFor(const Options& options, size_t index);

// The settings of a freshly started program (a new PanelSettings).
SettingsRecord defaultSettings();
// Applies the changes in order. Switching one hum filter on switches the
// other off, as the panel does.
void applyChanges(SettingsRecord& record, const std::vector<SettingChange>& changes);
// The defaults, then the settings file's record (clamped) when there is one,
// then the changes.
SettingsRecord resolveSettings(const SettingsRecord* fromFile, const std::vector<SettingChange>& changes);

// The short usage (after an error) and the full --help text.
std::string usageText();
std::string helpText(unsigned processors);

}  // namespace quellix::cli
