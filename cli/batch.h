#pragma once
// Running the renders of quellix-render: each file with a Processor and a
// CurrentFile of its own, several files at once on worker threads that share
// nothing but the list of files and the display.

#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "cli/render_log.h"
#include "engine/settings_record.h"
#include "formats/sample_format.h"
#include "report/report_module.h"

namespace quellix::cli {

inline constexpr const char* kProgramName = "quellix-render";

struct BatchFile {
  std::string input;
  std::string output;
  std::string refusal;  // when not empty, the file fails at once with this reason
  std::string report;  // where the restoration report goes; empty for none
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

struct BatchOptions {
  int jobs = 1;
  bool overwrite = false;
  // The files whose complete outputs exist were taken out before
  // (skipFinishedFiles): an output that exists is not a complete render and
  // its file fails.
  bool skipExisting = false;
  // The folders of an output that are missing are made (--keep-folders).
  bool makeFolders = false;
  RenderLog* log = nullptr;  // a line per file when given
  RenderChoices choices;     // how the outputs are written
  MethodSettings methods;    // how each module restores (all classic by default)
  // The loaded report module (cli/report_loader.h), for the files that have
  // a report; their reports fail when it is null.
  const report::ReportModule* reports = nullptr;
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
BatchOutcome runBatch(const std::vector<BatchFile>& files, const SettingsRecord& settings,
                      const BatchOptions& options, ProgressDisplay& display);

// For --skip-existing, before the batch: removes the temporary files that
// interrupted renders left beside each output, and leaves out (logging them
// as skipped) the files whose output is a complete render of the input: a
// whole WAVE file of as many frames as the input declares. The rest, in
// order, are returned. An input that is its own output is never skipped.
std::vector<BatchFile> skipFinishedFiles(const std::vector<BatchFile>& files, RenderLog* log);

// The settings in short, for the coding history: "NR 54/0 on, Pop 54 off, ...".
std::string settingsInShort(const SettingsRecord& s);

}  // namespace quellix::cli
