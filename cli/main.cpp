// quellix-render: renders WAVE files through the Processor from the shell,
// with the settings of a settings file and of the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "audio/settings_file.h"

using namespace quellix;
using namespace quellix::cli;

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str()); }

unsigned processorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    say(parsed.error);
    std::fputs(usageText().c_str(), stderr);
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(helpText(processorCount()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("%s (Quellix) %s\n", kProgramName, QUELLIX_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  SettingsRecord fromFile;
  if (!options.settingsFile.empty()) {
    if (const std::string error = readSettingsFile(options.settingsFile, &fromFile); !error.empty()) {
      say(error);
      return 2;
    }
  }
  const SettingsRecord settings =
      resolveSettings(options.settingsFile.empty() ? nullptr : &fromFile, options.changes);

  if (!options.outputDir.empty()) {
    struct stat st {};
    if (::stat(options.outputDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      say("-d " + options.outputDir + ": no such folder");
      std::fputs(usageText().c_str(), stderr);
      return 2;
    }
  }

  bool failed = false;
  if (!options.saveSettings.empty()) {
    if (const std::string error = writeSettingsFile(options.saveSettings, settings, options.overwrite);
        !error.empty()) {
      say(error);
      failed = true;
    }
  }

  std::vector<BatchFile> files;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    files.push_back({options.inputs[i], outputPathFor(options, i)});
  }
  const bool bars = !options.quiet && ::isatty(STDERR_FILENO);
  ProgressDisplay display(STDERR_FILENO, bars, static_cast<int>(files.size()));
  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(processorCount());
  RenderChoices choices;
  choices.everyFormat = options.everyFormat;
  choices.changeBits = options.changeBits;
  choices.bits = options.bits;
  choices.dither = !options.noDither;
  choices.keepMetadata = !options.stripMetadata;
  choices.version = QUELLIX_VERSION;
  const BatchOutcome outcome = runBatch(files, settings, jobs, options.overwrite, display, choices);
  display.close();
  return failed || outcome.failed > 0 ? 1 : 0;
}
