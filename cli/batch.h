#pragma once
// Running the renders of quellix-render: each file with a Processor and a
// CurrentFile of its own, several files at once on worker threads that share
// nothing but the list of files and the display.

#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "engine/settings_record.h"

namespace quellix::cli {

inline constexpr const char* kProgramName = "quellix-render";

struct BatchFile {
  std::string input;
  std::string output;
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
// `methods` chooses how each module restores (all classic by default).
BatchOutcome runBatch(const std::vector<BatchFile>& files, const SettingsRecord& settings, int jobs,
                      bool overwrite, ProgressDisplay& display, const MethodSettings& methods = {});

}  // namespace quellix::cli
