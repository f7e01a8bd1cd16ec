#include "cli/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "audio/current_file.h"
#include "audio/open_failure.h"
#include "audio/output_container.h"
#include "audio/render.h"
#include "audio/wave_reader.h"
#include "audio/wave_result.h"
#include "cli/options.h"
#include "engine/processor.h"
#include "engine/settings.h"
#include "platform/prompts.h"
#include "platform/safe_replace.h"
#include "cli/report_loader.h"
#include "cli/temp_file_watch.h"

namespace quellix::cli {

namespace {

const std::string kPrefix = std::string(kProgramName) + ": ";

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The messages the current file shows, kept for the file's report line.
struct CollectingPrompts : Prompts {
  std::vector<std::string> texts;
  void showMessage(std::string_view, std::string_view text, MessageIcon) override {
    texts.emplace_back(text);
  }
  std::string joined() const {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : " ") + t;
    return all;
  }
};

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd) { fd_ = fd; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// What an interruption (SIGINT, SIGTERM, SIGHUP) of the batch does: the
// new temporary files of the renders in progress go, a line says so, and
// the process ends with 128 + the signal. Without bars a signal handler does
// it all (TempFileWatch::removeNewFiles and one write are async-signal-safe),
// so a batch starts no thread for it; with bars, whose block is cleared under
// the display's lock, the signals are blocked in every thread and a watcher
// thread reads them from a signal descriptor.
class InterruptHandling {
 public:
  InterruptHandling(TempFileWatch& temps, ProgressDisplay& display) : temps_(temps), display_(display) {
    sigemptyset(&signals_);
    for (const int s : kSignals) sigaddset(&signals_, s);
    if (display.drawsBars()) {
      watchOnThread();
    } else {
      handleInProcess();
    }
  }
  InterruptHandling(const InterruptHandling&) = delete;
  InterruptHandling& operator=(const InterruptHandling&) = delete;
  ~InterruptHandling() { end(); }
  // The batch is over: the signals' actions as they were (also on the way
  // out of an exception).
  void end() {
    if (watcher_.joinable()) {
      const uint64_t one = 1;
      if (::write(doneFd_.get(), &one, sizeof one) == sizeof one) {
        watcher_.join();
      } else {
        watcher_.detach();
      }
    }
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    blocked_ = false;
    if (handled_) {
      for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previousActions_[i], nullptr);
      gInterruptWatch.store(nullptr);
    }
    handled_ = false;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static inline std::atomic<TempFileWatch*> gInterruptWatch{nullptr};
  static inline std::atomic<bool> gInterrupting{false};
  static inline int gLineFd = -1;
  static inline std::string gLine;  // written before the handlers are installed

  static std::string line() { return kPrefix + "interrupted; the outputs in progress were not written"; }

  static void onSignal(int signal) {
    if (gInterrupting.exchange(true)) {
      for (;;) ::pause();  // another thread ends the process
    }
    if (TempFileWatch* temps = gInterruptWatch.load()) temps->removeNewFiles();
    for (size_t done = 0; done < gLine.size();) {
      const ssize_t n = ::write(gLineFd, gLine.data() + done, gLine.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(128 + signal);
  }

  void handleInProcess() {
    gLine = line() + "\n";
    gLineFd = display_.descriptor();
    gInterruptWatch.store(&temps_);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = signals_;  // none of them while one is handled
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previousActions_[i]);
    handled_ = true;
  }

  // The workers inherit the blocked signals; the watcher reads them from a
  // signal descriptor, and an event descriptor tells it the batch is over.
  void watchOnThread() {
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    blocked_ = true;
    signalFd_.reset(::signalfd(-1, &signals_, SFD_CLOEXEC));
    doneFd_.reset(::eventfd(0, EFD_CLOEXEC));
    if (signalFd_.get() < 0 || doneFd_.get() < 0) {
      pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);  // the default actions then
      blocked_ = false;
      return;
    }
    watcher_ = std::thread([this] {
      pollfd fds[2] = {{signalFd_.get(), POLLIN, 0}, {doneFd_.get(), POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) && ::read(signalFd_.get(), &info, sizeof info) == sizeof info) {
          temps_.removeNewFiles();
          display_.interrupt(line());
          ::_exit(128 + static_cast<int>(info.ssi_signo));
        }
      }
    });
  }

  TempFileWatch& temps_;
  ProgressDisplay& display_;
  sigset_t signals_;
  sigset_t previousMask_;
  bool blocked_ = false;
  struct sigaction previousActions_[std::size(kSignals)] = {};
  bool handled_ = false;
  Descriptor signalFd_, doneFd_;
  std::thread watcher_;
};

// The names in `folder` of the temporary files that start with `prefix`
// (".~NAME."): createTempBeside adds six characters to it.
std::set<std::string> tempFilesIn(const std::string& folder, const std::string& prefix) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* d = ::readdir(dir)) {
      const std::string name = d->d_name;
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Removes what interrupted renders into `destination` left beside it.
void removeLeftoverTemps(const std::string& destination) {
  const std::string target = resolveDestination(destination);
  const std::string folder = folderOf(target);
  for (const std::string& name : tempFilesIn(folder, tempPrefixOf(target))) {
    ::unlink((folder + "/" + name).c_str());
  }
}

// The frames a WAVE file's data chunk declares, and whether the file holds
// them all; -1 when it is no readable WAVE file.
struct WaveLength {
  int64_t frames = -1;
  bool whole = false;
};
WaveLength waveLength(const std::string& path) {
  WaveLength length;
  WaveReader reader;
  if (openWave(path, reader) == 0 && seekWaveData(reader) == 0 && reader.format->blockAlign > 0) {
    length.frames = reader.data.size / reader.format->blockAlign;
    length.whole = dataBytesInFile(reader) == static_cast<int64_t>(reader.data.size);
  }
  closeWave(reader);
  return length;
}

// Whether `output` is a complete render of `input`: a whole WAVE file with
// as many frames as the input declares (a render cut short holds fewer).
bool isCompleteRender(const std::string& input, const std::string& output) {
  const WaveLength in = waveLength(input);
  const WaveLength out = waveLength(output);
  return in.frames >= 0 && out.whole && out.frames == in.frames;
}

// Whether `path` is the file `st` describes.
bool isFile(const std::string& path, const struct stat& st) {
  struct stat other {};
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// What became of one file, for the log.
struct FileResult {
  const char* status = "failed";  // "rendered", "cut-short" or "failed"
  int64_t frames = 0;
  std::string message;
};

// Whether `path` or a link it leads through names one of the process's
// descriptors (/proc/self/fd/N, /dev/fd/N, /dev/stdout): renaming over it
// would replace the link, not write to the descriptor.
bool leadsToDescriptor(std::string path) {
  for (int links = 0; links < 16; ++links) {
    if (path.rfind("/proc/self/fd/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0 || path == "/dev/stdout" ||
        path == "/dev/stderr") {
      return true;
    }
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
  }
  return false;
}

// An output written straight on a descriptor: standard output, a device, a
// pipe or a socket. -1 (and *error 0) for a file that goes through a
// temporary file and a rename; -1 with *error set when it cannot be opened.
int openStraightOutput(const std::string& path, Descriptor& owned, int* error) {
  *error = 0;
  if (path == kStandardStream) return STDOUT_FILENO;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !leadsToDescriptor(path)) {
    return -1;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  owned.reset(fd);
  return fd;
}

// A stream (standard input, a pipe, a device) copied into an unnamed
// temporary file, so the reader can seek in it. Returns the descriptor, or
// -1 with errno.
int spoolStream(int from) {
  const char* folder = std::getenv("TMPDIR");
  int fd = ::open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) return fd;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, block.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
      }
      done += w;
    }
  }
  const int e = errno;
  ::close(fd);
  errno = e;
  return -1;
}

RenderOptions renderOptionsOf(const RenderChoices& c, const SettingsRecord& settings) {
  RenderOptions o;
  o.everyFormat = c.everyFormat;
  o.changeSamples = c.changeBits;
  o.samples = c.bits;
  o.dither = c.dither;
  o.keepMetadata = c.keepMetadata;
  o.version = c.version;
  o.historySettings = settingsInShort(settings);
  o.copyInKernel = true;  // the progress bars move by the piece
  return o;
}

// Step 1: why the output cannot be written, or "" (with *straightFd the
// descriptor to write straight to, or -1 for a file replaced by a rename).
std::string checkOutput(const BatchFile& job, const BatchOptions& options, Descriptor& owned, int* straightFd) {
  const std::string& output = job.output;
  int openError = 0;
  *straightFd = openStraightOutput(output, owned, &openError);
  if (openError != 0) return "the output " + output + " cannot be opened: " + systemErrorText(openError);
  if (*straightFd >= 0) return "";
  if (!containerForOutput(output)) {
    return "Quellix cannot write " + extensionOf(output) + " files: name the output with one of " +
           writableExtensions();
  }
  struct stat outStat {};
  if (::stat(output.c_str(), &outStat) == 0) {
    if (S_ISDIR(outStat.st_mode)) return "the output " + output + " is a folder";
    const bool itself = isFile(job.input, outStat);
    if (options.skipExisting && !itself) {  // a complete one was skipped before the batch started
      return "the output " + output + " exists but is not a complete render of it (use --overwrite to replace it)";
    }
    if (!options.overwrite) {
      return itself ? "the output " + output + " is the input itself (use --overwrite to replace it)"
                    : "the output " + output + " exists (use --overwrite to replace it)";
    }
  }
  return "";
}

// Whether `path` names a pipe or a device, read as a stream.
bool isStream(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Step 2: the input opened as the current file, or why it cannot be. A path
// too long for the current file's field, and standard input or another
// stream (copied to an unnamed file), are opened through a descriptor of
// their own.
// An output in another container than WAVE goes through libsndfile, by
// the render that takes every format; straight outputs are WAVE.
Container outputContainerOf(const BatchFile& job, int straightFd) {
  return straightFd >= 0 ? Container::Wave : containerForOutput(job.output).value_or(Container::Wave);
}

std::string openInput(const std::string& input, CurrentFile& file, CollectingPrompts& prompts,
                      Descriptor& owned, const RenderChoices& choices, Container outContainer) {
  file.setEveryFormat(choices.everyFormat || outContainer != Container::Wave);
  if (input == kStandardStream || isStream(input)) {
    Descriptor source;
    if (input != kStandardStream) {
      source.reset(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
      if (source.get() < 0) return describeWaveResult(WAVE_ERR_OPEN, errno);
    }
    const int fd = spoolStream(input == kStandardStream ? STDIN_FILENO : source.get());
    if (fd < 0) return "the stream cannot be read: " + systemErrorText(errno);
    owned.reset(fd);
    file.setPath("/proc/self/fd/" + std::to_string(fd), input == kStandardStream ? "standard input" : baseNameOf(input));
    file.setStreamed(true);
  } else if (!file.setPath(input)) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return describeWaveResult(WAVE_ERR_OPEN, errno);
    owned.reset(fd);
    if (!file.setPath("/proc/self/fd/" + std::to_string(fd), baseNameOf(input))) return "the file name is too long";
  }
  const int r = file.openCurrentFile();
  if (r == 0) {
    prompts.texts.clear();
    return "";
  }
  if (r == -100) {
    const std::string named = describeOpenFailure(input == kStandardStream ? file.fullPath() : input,
                                                  file.lastResult(), file.lastSystemError());
    if (!named.empty()) return named;
  }
  std::string why = prompts.joined();
  // A file that is not PCM has no further cause to tell.
  if (r != -101 && file.lastResult() != 0) why += " (" + file.describeLastResult() + ")";
  return why;
}

// Step 3: the render, the classic one unless the choices or a straight
// output need the one that takes every format.
RenderResult renderOpenFile(CurrentFile& file, Processor& processor, const BatchFile& job, int straightFd,
                            const SettingsRecord& settings, const RenderChoices& choices,
                            const RenderProgressFn& progress, const RenderBlockFn& written, TempFileWatch& temps,
                            Container outContainer) {
  const int watch = straightFd < 0 ? temps.add(job.output) : -1;
  RenderResult result;
  try {
    RenderOptions renderOptions = renderOptionsOf(choices, settings);
    // A source or an output libsndfile reads or writes takes the render of every format too.
    if (straightFd >= 0 || file.isSoundFile() || outContainer != Container::Wave) renderOptions.everyFormat = true;
    renderOptions.outputFd = straightFd;
    renderOptions.container = outContainer;
    renderOptions.written = written;
    renderOptions.reopen = false;  // the batch is done with the file
    result = renderCurrentFile(file, processor, job.output, renderOptions, progress);
  } catch (const std::exception& e) {
    result.message = e.what();
  }
  if (watch >= 0) temps.remove(watch);
  return result;
}

// Starts the report of `job` (whose input is open at `sourcePath`): an empty
// string and the session in `*session`, else why not.
std::string openReport(const report::ReportModule* module, const BatchFile& job, const std::string& input,
                       const std::string& sourcePath, const SettingsRecord& settings,
                       std::unique_ptr<ReportSessionHandle>* session) {
  if (!module) return "no report: the report module is not loaded";
  report::ReportSession* opened = nullptr;
  if (const char* why = module->open(input.c_str(), sourcePath.c_str(), job.output.c_str(), job.report.c_str(),
                                    &settings, &opened)) {
    return std::string("no report: ") + why;
  }
  *session = std::make_unique<ReportSessionHandle>(*module, opened);
  return {};
}

// Renders one file; reports it through `display`.
FileResult renderChecked(const BatchFile& job, const SettingsRecord& settings, const BatchOptions& options,
                         ProgressDisplay& display, TempFileWatch& temps) {
  const std::string& input = job.input;
  const std::string& output = job.output;
  const auto refuse = [&](const std::string& why) {
    display.refuse({kPrefix + input + ": " + why});
    return FileResult{"failed", 0, why};
  };
  if (!job.refusal.empty()) return refuse(job.refusal);

  if (options.makeFolders) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
    if (ec) return refuse("the folder of " + output + " cannot be made: " + ec.message());
  }

  Descriptor straightOutput;
  int straightFd = -1;
  if (const std::string why = checkOutput(job, options, straightOutput, &straightFd); !why.empty()) {
    return refuse(why);
  }
  CollectingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  const Container outContainer = outputContainerOf(job, straightFd);
  Descriptor inputFd;
  if (const std::string why = openInput(input, file, prompts, inputFd, options.choices, outContainer); !why.empty()) {
    return refuse(why);
  }

  auto processor = std::make_unique<Processor>();
  PanelSettings panel;
  ApplySettings(*processor, panel, settings);
  ApplyMethods(*processor, options.methods);

  const WaveFormat format = file.format();
  const double bytesPerSecond = static_cast<double>(format.samplesPerSec) * format.blockAlign;
  const int slot = display.begin(baseNameOf(input));
  std::unique_ptr<ReportSessionHandle> recorder;
  std::string reportProblem;
  if (!job.report.empty()) reportProblem = openReport(options.reports, job, input, file.fullPath(), settings, &recorder);
  const RenderProgressFn progress = [&](const RenderProgress& p) {
    if (recorder) recorder->collect(processor->repairs);
    if (!p.saving) return;
    const int64_t data = p.total - 500;
    display.update(slot, data > 0 ? static_cast<double>(p.bytesWritten) / static_cast<double>(data) : 1.0,
                   bytesPerSecond > 0 ? static_cast<double>(p.bytesWritten) / bytesPerSecond : 0.0);
  };
  RenderBlockFn written;
  if (recorder) {
    written = [&](const WaveFormat& f, const uint8_t* bytes, int32_t n) { recorder->written(f, bytes, n); };
  }
  const RenderResult result =
      renderOpenFile(file, *processor, job, straightFd, settings, options.choices, progress, written, temps, outContainer);

  const double seconds =
      format.samplesPerSec ? static_cast<double>(result.framesWritten) / format.samplesPerSec : 0.0;
  std::vector<std::string> lines;
  switch (result.status) {
    case RenderResult::Status::Saved: break;
    case RenderResult::Status::CutShort:
      lines.push_back(kPrefix + "warning: " + input + ": " + result.message);
      break;
    case RenderResult::Status::Failed:
      lines.push_back(kPrefix + input + ": " + result.message);
      break;
  }
  // Messages of re-opening the saved file, should it fail.
  for (const std::string& text : prompts.texts) {
    lines.push_back(kPrefix + "warning: " + output + ": " + text);
  }
  bool reported = true;
  if (recorder && result.status != RenderResult::Status::Failed) {
    recorder->collect(processor->repairs);
    reportProblem = recorder->finish();
  }
  if (!reportProblem.empty() && result.status != RenderResult::Status::Failed) {
    lines.push_back(kPrefix + job.report + ": " + reportProblem);
    reported = false;
  }
  const bool ok = result.status == RenderResult::Status::Saved && reported;
  display.end(slot, ok, seconds, lines);
  const char* status = ok ? "rendered" : result.status == RenderResult::Status::CutShort ? "cut-short" : "failed";
  return FileResult{status, result.framesWritten, result.message};
}

// Renders one file and logs what became of it.
FileResult renderFile(const BatchFile& file, const SettingsRecord& settings, const BatchOptions& options,
                      ProgressDisplay& display, TempFileWatch& temps) {
  const auto start = std::chrono::steady_clock::now();
  FileResult result;
  try {
    result = renderChecked(file, settings, options, display, temps);
  } catch (const std::exception& e) {
    display.refuse({kPrefix + file.input + ": " + e.what()});
    result = FileResult{"failed", 0, e.what()};
  }
  if (options.log != nullptr) {
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    if (!options.log->write({file.input, file.output, result.status, taken.count(), result.frames, result.message})) {
      display.print(kPrefix + "warning: the log line of " + file.input + " could not be written");
    }
  }
  return result;
}

}  // namespace

std::string settingsInShort(const SettingsRecord& s) {
  const auto on = [](int32_t v) { return v ? " on" : " off"; };
  return "NR " + std::to_string(s.threshold) + "/" + std::to_string(s.attenuation) + on(s.noiseReductionOn) +
         ", Pop " + std::to_string(s.sensitivity) + on(s.popOn) + ", Filters" + on(s.filtersOn) + ", Rumble" +
         on(s.rumbleOn) + ", Hum50" + on(s.hum50On) + ", Hum60" + on(s.hum60On) + ", Output " +
         std::to_string(s.outputLevelLeft) + "/" + std::to_string(s.outputLevelRight);
}

std::vector<BatchFile> skipFinishedFiles(const std::vector<BatchFile>& files, RenderLog* log) {
  std::vector<BatchFile> left;
  for (const BatchFile& file : files) {
    const auto start = std::chrono::steady_clock::now();
    if (!file.refusal.empty()) {
      left.push_back(file);
      continue;
    }
    removeLeftoverTemps(file.output);
    // An input that is its own output is never done: it is refused later.
    struct stat out {};
    const bool finished = ::stat(file.output.c_str(), &out) == 0 && S_ISREG(out.st_mode) &&
                          !isFile(file.input, out) && isCompleteRender(file.input, file.output);
    if (!finished) {
      left.push_back(file);
      continue;
    }
    if (log != nullptr) {
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      log->write({file.input, file.output, "skipped", taken.count(), 0, {}});
    }
  }
  return left;
}

BatchOutcome runBatch(const std::vector<BatchFile>& files, const SettingsRecord& settings,
                      const BatchOptions& options, ProgressDisplay& display) {
  BatchOutcome outcome;
  if (files.empty()) return outcome;
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(options.jobs, 1)), 1, files.size());
  TempFileWatch temps(threads);
  InterruptHandling interrupts(temps, display);

  std::atomic<size_t> next{0};
  std::atomic<int> rendered{0};
  std::atomic<int> failed{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      const std::string_view status = renderFile(files[i], settings, options, display, temps).status;
      (status == "rendered" ? rendered : failed).fetch_add(1);
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  interrupts.end();
  outcome.rendered = rendered.load();
  outcome.failed = failed.load();
  return outcome;
}

}  // namespace quellix::cli
