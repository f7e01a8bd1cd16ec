// quellix-render: renders WAVE files through the Processor from the shell,
// with the settings of a settings file and of the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/input_list.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "cli/report_loader.h"
#include "audio/settings_file.h"
#include "report/report_paths.h"

using namespace quellix;
using namespace quellix::cli;

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str()); }

// The folder of this program, where the presets are looked for beside it.
std::string programFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

unsigned processorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// The inputs of this run's shard with their outputs. An input that would
// write the output of an earlier one of the whole list fails alone.
std::vector<BatchFile> batchFiles(const Options& options) {
  std::vector<BatchFile> files;
  const std::vector<std::string> clashes = outputClashes(options);
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    if (!inShard(options, i)) continue;
    BatchFile file{options.inputs[i], outputPathFor(options, i), clashes[i], {}};
    if (file.output.empty()) file.refusal = "it is not inside the --keep-folders folder " + options.keepFolders;
    if (!options.report.empty() && !file.output.empty()) {
      file.report = report::reportPathFor(options.report, file.output, options.inputs.size());
    }
    files.push_back(std::move(file));
  }
  return files;
}

BatchOptions batchOptions(const Options& options, const MethodSettings& methods, RenderLog& log, size_t files) {
  BatchOptions batch;
  // One job per processor by default; counting them (a read of sysfs) is
  // left out where one file gives one job anyway.
  batch.jobs = options.jobs > 0 ? options.jobs : files > 1 ? static_cast<int>(processorCount()) : 1;
  batch.overwrite = options.overwrite;
  batch.skipExisting = options.skipExisting;
  batch.makeFolders = !options.keepFolders.empty();
  batch.log = log.isOpen() ? &log : nullptr;
  batch.choices.everyFormat = true;  // every format, the source's layout and chunks
  batch.choices.changeBits = options.changeBits;
  batch.choices.bits = options.bits;
  batch.choices.dither = !options.noDither;
  batch.choices.keepMetadata = !options.stripMetadata;
  batch.choices.version = QUELLIX_VERSION;
  batch.methods = methods;
  return batch;
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    say(parsed.error);
    std::fputs(usageText().c_str(), stderr);
    return 2;
  }
  Options options = parsed.options;
  if (options.help) {
    std::fputs(helpText(processorCount()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("%s (Quellix) %s\n", kProgramName, QUELLIX_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  SettingsRecord fromFile;
  MethodSettings methods;
  std::string settingsPath = options.settingsFile;
  if (!options.preset.empty()) {
    settingsPath = presetPath(programFolder(), options.preset);
    if (::access(settingsPath.c_str(), R_OK) != 0) {
      say("--preset " + options.preset + ": no such preset in " + presetsFolder(programFolder()));
      return 2;
    }
  }
  if (!settingsPath.empty()) {
    if (const std::string error = readSettingsFile(settingsPath, &fromFile, &methods); !error.empty()) {
      say(error);
      return 2;
    }
  }
  if (options.method >= 0) methods = {options.method, options.method, options.method};
  const SettingsRecord settings = resolveSettings(settingsPath.empty() ? nullptr : &fromFile, options.changes);

  if (!options.outputDir.empty()) {
    struct stat st {};
    if (::stat(options.outputDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      say("-d " + options.outputDir + ": no such folder");
      std::fputs(usageText().c_str(), stderr);
      return 2;
    }
  }

  // The report module draws with Qt: loaded only for a report, so that a
  // render without one does not load Qt.
  const report::ReportModule* reports = nullptr;
  if (!options.report.empty()) {
    std::string why;
    reports = loadReportModule(reportModulePaths(programFolder()), kProgramName, &why);
    if (!reports) {
      say("--report: " + why);
      return 2;
    }
  }

  bool failed = false;
  if (!options.saveSettings.empty()) {
    if (const std::string error = writeSettingsFile(options.saveSettings, settings, methods, options.overwrite);
        !error.empty()) {
      say(error);
      failed = true;
    }
  }

  if (!options.fromList.empty()) {
    InputList list = readInputList(options.fromList, options.nulSeparated);
    if (!list.error.empty()) {
      say(list.error);
      return 2;
    }
    options.inputs.insert(options.inputs.end(), list.paths.begin(), list.paths.end());
  }
  RenderLog log;
  if (!options.logFile.empty()) {
    if (const std::string error = log.open(options.logFile); !error.empty()) {
      say(error);
      return 2;
    }
  }

  std::vector<BatchFile> files = batchFiles(options);
  if (options.skipExisting) files = skipFinishedFiles(files, log.isOpen() ? &log : nullptr);
  const bool bars = !options.quiet && ::isatty(STDERR_FILENO);
  ProgressDisplay display(STDERR_FILENO, bars, static_cast<int>(files.size()));
  BatchOptions batch = batchOptions(options, methods, log, files.size());
  batch.reports = reports;
  const BatchOutcome outcome = runBatch(files, settings, batch, display);
  display.close();
  if (reports) reports->stop();
  return failed || outcome.failed > 0 ? 1 : 0;
}
