#pragma once
// The command line of quellix-render, parsed into a plain record, and the
// settings it describes: the defaults, then a settings file, then the
// setting options in the order they were given. Nothing here touches a file
// or ends the process; errors come back as text for the usage message.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/settings_file.h"
#include "engine/panel_controls.h"
#include "engine/settings_record.h"
#include "formats/sample_format.h"

namespace quellix::cli {

// The panel's settings as the options name them: the panel's own controls.
using Setting = PanelControl;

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
  std::string report;                  // --report: FILE.html, FILE.json, FILE.png or a folder; empty for none
  std::string preset;                  // --preset: a shipped settings file by name; empty for none
  int32_t method = -1;                 // --method: kMethodClassic or kMethodAdaptive for every module; -1 = as the settings say
  std::vector<SettingChange> changes;  // setting options, in command-line order
  int jobs = 0;                        // -j; 0 = one per processor
  bool overwrite = false;
  bool quiet = false;
  bool changeBits = false;             // --bits: write `bits` instead of the source's samples
  SampleFormat bits;
  bool noDither = false;               // --no-dither
  bool stripMetadata = false;          // --strip-metadata
  bool help = false;     // -h: the rest of the line is not looked at
  bool version = false;  // --version: likewise
  std::string fromList;     // --from: a file listing inputs, "-" for standard input; empty for none
  bool nulSeparated = false;  // -0: the list's paths end in NUL bytes, not newlines
  std::string keepFolders;  // --keep-folders: outputs at their input's path under this folder
  bool skipExisting = false;  // --skip-existing: an output that is there already is not made again
  int shardIndex = 1;       // --shard K/N: K, 1..shardCount
  int shardCount = 1;       // N: 1 takes every file
  std::string logFile;      // --log: JSON lines appended per file; empty for none
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name. Options and inputs may come
// in any order; "--" ends the options. Besides each option's own checks, the
// combination is checked: some input (or only --save-settings) and exactly
// one of -o (with one input) and -d. Two inputs of the same name into one -d
// folder are not an error of the command line (see outputClashes).
ParseResult parseOptions(const std::vector<std::string>& args);

// The name of standard input and standard output on the command line.
inline constexpr const char* kStandardStream = "-";

// Where input `index` is rendered to: -o, or the input's file name in -d,
// or with --keep-folders its path relative to that folder in -d. Empty when
// the input does not lie under the --keep-folders folder.
std::string outputPathFor(const Options& options, size_t index);

// For each input now in `options` (those of the command line and of the
// list, before any --shard), why it is not rendered: empty, or the reason
// when an earlier input is written to the same -d path (the first one is
// rendered, each later one fails alone). The whole list is looked at, so
// every shard of it decides alike and no two shards write one file.
std::vector<std::string> outputClashes(const Options& options);

// Whether input `index` (0-based, in list order) belongs to this run's
// shard: every shardCount-th input, starting at shardIndex.
bool inShard(const Options& options, size_t index);

// `path` relative to `base`, both taken lexically from the current folder
// ("a/./b/../c" is "a/c"; no link is followed). Empty when `path` is not
// inside `base`.
std::string pathUnder(const std::string& base, const std::string& path);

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
