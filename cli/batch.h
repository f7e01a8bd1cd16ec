#pragma once
// Running the renders of quellix-render: each file with a Processor and a
// CurrentFile of its own, several files at once on worker threads that share
// nothing but the list of files and the display.

#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "engine/settings_record.h"
#include "formats/sample_format.h"

namespace quellix::cli {

inline constexpr const char* kProgramName = "quellix-render";

struct BatchFile {
  std::string input;
  std::string output;
};

// How the outputs are written (the format options of the command line).
struct RenderChoices {
  bool everyFormat = false;  // every sample format and channel count, the source's layout and chunks
  bool changeBits = false;   // write `bits` instead of the source's sample format
  SampleFormat bits;
  bool dither = true;
  bool keepMetadata = true;
  std::string version;       // Quellix's version, for the bext coding history
};

struct BatchOutcome {
  int rendered = 0;  // saved in full
  int failed = 0;    // refused, failed, or cut short (the output is kept then)
};

// Renders every file with `settings`, `jobs` at once (at most one per file),
// and reports each through `display`: a file fails when it cannot be read or
// rendered, when its output exists (unless `overwrite`), or when it is cut
// short (its output is kept then). While it runs,
// SIGINT, SIGTERM and SIGHUP end the process (status 128 + the signal) after
// removing the temporary files of the renders in progress.
// An input named "-" is standard input and an output named "-" standard
// output; outputs that are devices, pipes or standard output are written
// straight, never replaced by a rename.
BatchOutcome runBatch(const std::vector<BatchFile>& files, const SettingsRecord& settings, int jobs,
                      bool overwrite, ProgressDisplay& display, const RenderChoices& choices = {});

// The settings in short, for the coding history: "NR 54/0 on, Pop 54 off, ...".
std::string settingsInShort(const SettingsRecord& s);

}  // namespace quellix::cli
