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
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/wave_result.h"
#include "engine/processor.h"
#include "engine/settings.h"
#include "platform/prompts.h"
#include "platform/safe_replace.h"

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

// The temporary files of the renders in progress, for removal when the
// process is interrupted. The render creates its temporary file itself, as
// ".~NAME.XXXXXX" beside the destination; the ones that were not there when
// the render started are its own.
class TempFileWatch {
 public:
  int add(const std::string& destination) {
    const std::string target = resolveDestination(destination);
    Entry e{folderOf(target), ".~" + baseNameOf(target) + ".", {}};
    e.before = matching(e);
    std::lock_guard lock(mutex_);
    entries_[next_] = std::move(e);
    return next_++;
  }
  void remove(int id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }
  // Removes every new temporary file; stays locked so no render starts.
  void removeNewFiles() {
    mutex_.lock();
    for (const auto& [id, e] : entries_) {
      for (const std::string& name : matching(e)) {
        if (!e.before.count(name)) ::unlink((e.folder + "/" + name).c_str());
      }
    }
  }

 private:
  struct Entry {
    std::string folder;
    std::string prefix;
    std::set<std::string> before;
  };
  static std::set<std::string> matching(const Entry& e) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(e.folder.c_str())) {
      while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name.size() == e.prefix.size() + 6 && name.compare(0, e.prefix.size(), e.prefix) == 0) {
          names.insert(name);
        }
      }
      ::closedir(dir);
    }
    return names;
  }

  std::mutex mutex_;
  std::map<int, Entry> entries_;
  int next_ = 0;
};

// Renders one file; reports it through `display`. True when saved in full.
bool renderChecked(const BatchFile& job, const SettingsRecord& settings, const MethodSettings& methods,
                   bool overwrite, ProgressDisplay& display, TempFileWatch& temps) {
  const std::string& input = job.input;
  const std::string& output = job.output;
  const auto refuse = [&](const std::string& why) {
    display.refuse({kPrefix + input + ": " + why});
    return false;
  };

  struct stat outStat {};
  if (::stat(output.c_str(), &outStat) == 0) {
    if (S_ISDIR(outStat.st_mode)) return refuse("the output " + output + " is a folder");
    struct stat inStat {};
    const bool itself = ::stat(input.c_str(), &inStat) == 0 && inStat.st_dev == outStat.st_dev &&
                        inStat.st_ino == outStat.st_ino;
    if (!overwrite) {
      return refuse(itself ? "the output " + output + " is the input itself (use --overwrite to replace it)"
                           : "the output " + output + " exists (use --overwrite to replace it)");
    }
  }

  CollectingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  // A path too long for the current file's field is opened through a
  // descriptor of its own.
  Descriptor longPath;
  if (!file.setPath(input)) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(describeWaveResult(WAVE_ERR_OPEN, errno));
    longPath.reset(fd);
    if (!file.setPath("/proc/self/fd/" + std::to_string(fd), baseNameOf(input))) {
      return refuse("the file name is too long");
    }
  }
  if (const int r = file.openCurrentFile()) {
    std::string why = prompts.joined();
    // A file that is not PCM has no further cause to tell.
    if (r != -101 && file.lastResult() != 0) {
      why += " (" + describeWaveResult(file.lastResult(), file.lastSystemError()) + ")";
    }
    return refuse(why);
  }
  prompts.texts.clear();

  auto processor = std::make_unique<Processor>();
  PanelSettings panel;
  ApplySettings(*processor, panel, settings);
  ApplyMethods(*processor, methods);

  const WaveFormat format = file.format();
  const double bytesPerSecond = static_cast<double>(format.samplesPerSec) * format.blockAlign;
  const int slot = display.begin(baseNameOf(input));
  const RenderProgressFn progress = [&](const RenderProgress& p) {
    if (!p.saving) return;
    const int64_t data = p.total - 500;
    display.update(slot, data > 0 ? static_cast<double>(p.bytesWritten) / static_cast<double>(data) : 1.0,
                   bytesPerSecond > 0 ? static_cast<double>(p.bytesWritten) / bytesPerSecond : 0.0);
  };

  const int watch = temps.add(output);
  RenderResult result;
  try {
    result = renderCurrentFile(file, *processor, output, progress);
  } catch (const std::exception& e) {
    result.message = e.what();
  }
  temps.remove(watch);

  const double seconds =
      format.samplesPerSec ? static_cast<double>(result.framesWritten) / format.samplesPerSec : 0.0;
  std::vector<std::string> lines;
  switch (result.status) {
    case RenderResult::Status::Saved: break;
    case RenderResult::Status::CutShort:
      lines.push_back(kPrefix + "warning: " + input + ": " + result.message);
      break;
    case RenderResult::Status::Failed: lines.push_back(kPrefix + input + ": " + result.message); break;
  }
  // Messages of re-opening the saved file, should it fail.
  for (const std::string& text : prompts.texts) {
    lines.push_back(kPrefix + "warning: " + output + ": " + text);
  }
  const bool ok = result.status == RenderResult::Status::Saved;
  display.end(slot, ok, seconds, lines);
  return ok;
}

bool renderFile(const BatchFile& file, const SettingsRecord& settings, const MethodSettings& methods,
                bool overwrite, ProgressDisplay& display, TempFileWatch& temps) {
  try {
    return renderChecked(file, settings, methods, overwrite, display, temps);
  } catch (const std::exception& e) {
    display.refuse({kPrefix + file.input + ": " + e.what()});
    return false;
  }
}

}  // namespace

BatchOutcome runBatch(const std::vector<BatchFile>& files, const SettingsRecord& settings, int jobs,
                      bool overwrite, ProgressDisplay& display, const MethodSettings& methods) {
  BatchOutcome outcome;
  if (files.empty()) return outcome;
  TempFileWatch temps;

  // The workers inherit the blocked signals; the watcher reads them from a
  // signal descriptor, and an event descriptor tells it the batch is over.
  sigset_t signals, previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  Descriptor signalFd, doneFd;
  signalFd.reset(::signalfd(-1, &signals, SFD_CLOEXEC));
  doneFd.reset(::eventfd(0, EFD_CLOEXEC));
  std::thread watcher;
  if (signalFd.get() >= 0 && doneFd.get() >= 0) {
    watcher = std::thread([&] {
      pollfd fds[2] = {{signalFd.get(), POLLIN, 0}, {doneFd.get(), POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) && ::read(signalFd.get(), &info, sizeof info) == sizeof info) {
          temps.removeNewFiles();
          display.print(kPrefix + "interrupted; the outputs in progress were not written");
          ::_exit(128 + static_cast<int>(info.ssi_signo));
        }
      }
    });
  } else {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // the default actions then
  }

  std::atomic<size_t> next{0};
  std::atomic<int> rendered{0};
  std::atomic<int> failed{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      (renderFile(files[i], settings, methods, overwrite, display, temps) ? rendered : failed).fetch_add(1);
    }
  };
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1, files.size());
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();

  if (watcher.joinable()) {
    const uint64_t one = 1;
    if (::write(doneFd.get(), &one, sizeof one) == sizeof one)
      watcher.join();
    else
      watcher.detach();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  outcome.rendered = rendered.load();
  outcome.failed = failed.load();
  return outcome;
}

}  // namespace quellix::cli
