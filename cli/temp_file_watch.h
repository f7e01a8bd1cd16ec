#pragma once
// The temporary files of the renders in progress, for removal when the batch
// is interrupted. Each render creates its temporary file itself, as
// ".~NAME.XXXXXX" beside its destination (createTempBeside); the ones whose
// status changed after the render started are its own. (The start is read
// from the coarse clock that stamps files, so a file made after it is never
// older; and no folder is read until an interruption, which keeps a batch
// into a folder of many files from reading that folder once per file.)
//
// The removal makes only async-signal-safe calls on slots made before any
// render starts, so a signal handler may run it, as well as a thread.
//
// Thread safety: add and remove from any thread, removeNewFiles from any
// thread or a signal handler; each slot changes hands by compare-and-swap.

#include <time.h>

#include <atomic>
#include <memory>
#include <string>

namespace quellix::cli {

class TempFileWatch {
 public:
  // At most `renders` renders at once.
  explicit TempFileWatch(size_t renders);
  TempFileWatch(const TempFileWatch&) = delete;
  TempFileWatch& operator=(const TempFileWatch&) = delete;

  // A render into `destination` starts; returns its slot. Once
  // removeNewFiles has run, it never returns: the process is ending.
  int add(const std::string& destination);
  // The render of slot `id` is over. Never returns once removeNewFiles took
  // the slot.
  void remove(int id);
  // Removes every new temporary file of the renders in progress; no render
  // starts or ends after it.
  void removeNewFiles();

 private:
  enum State : int { kFree, kFilling, kWatched, kTaken };
  struct Slot {
    std::atomic<int> state{kFree};
    std::string folder;
    std::string prefix;  // ".~NAME.", to which createTempBeside adds six characters
    timespec start{};    // when the render began, on the clock of file times
  };
  static void removeNewFilesIn(const Slot& slot);
  [[noreturn]] static void waitForTheEnd();

  const size_t count_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<bool> removing_{false};
};

// The temporary file prefix of the renders into `target` (a destination
// after its links).
std::string tempPrefixOf(const std::string& target);

}  // namespace quellix::cli
