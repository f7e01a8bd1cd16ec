/*
 * Keeps a fixed table of the renders in progress and, on interruption, deletes the temporary files
 * they made. A slot goes from kFree through kFilling to kWatched in add, and back to kFree in
 * remove. removeNewFiles moves watched slots to kTaken, which is final, so their strings cannot
 * change while it reads them.
 */
#include "cli/temp_file_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/safe_replace.h"

namespace quellix::cli {

namespace {

bool changedBefore(const timespec& changed, const timespec& start) {
  return changed.tv_sec != start.tv_sec ? changed.tv_sec < start.tv_sec : changed.tv_nsec < start.tv_nsec;
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entries of a folder as getdents64 returns them.
struct FolderEntry {
  ino64_t ino;
  off64_t offset;
  unsigned short length;  // of the whole record
  unsigned char type;
  char name[1];
};

}  // namespace

std::string tempPrefixOf(const std::string& target) { return ".~" + baseNameOf(target) + "."; }

TempFileWatch::TempFileWatch(size_t renders) : count_(renders), slots_(new Slot[renders]) {}

int TempFileWatch::add(const std::string& destination) {
  const std::string target = resolveDestination(destination);
  // With no slot free, this goes round the table until a remove frees one.
  for (size_t i = 0;; i = (i + 1) % count_) {
    int free = kFree;
    if (!slots_[i].state.compare_exchange_strong(free, kFilling)) continue;
    Slot& slot = slots_[i];
    slot.folder = folderOf(target);
    slot.prefix = tempPrefixOf(target);
    ::clock_gettime(CLOCK_REALTIME_COARSE, &slot.start);
    slot.state.store(kWatched);
    // A removal that began before the slot was watched did not see it.
    if (removing_.load()) waitForTheEnd();
    return static_cast<int>(i);
  }
}

void TempFileWatch::remove(int id) {
  int watched = kWatched;
  if (!slots_[id].state.compare_exchange_strong(watched, kFree)) waitForTheEnd();
}

void TempFileWatch::removeNewFiles() {
  // Set before the scan: an add whose slot is still kFilling when the scan passes it then finds
  // the flag and parks before its render goes on.
  removing_.store(true);
  for (size_t i = 0; i < count_; ++i) {
    int watched = kWatched;
    if (slots_[i].state.compare_exchange_strong(watched, kTaken)) removeNewFilesIn(slots_[i]);
  }
}

void TempFileWatch::removeNewFilesIn(const Slot& slot) {
  const int folder = ::open(slot.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  // For a.wav the prefix .~a.wav. has 8 characters, so only names of 14 can match.
  const size_t nameLength = slot.prefix.size() + 6;
  alignas(8) char records[4096];
  for (ssize_t n; (n = ::getdents64(folder, records, sizeof records)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const FolderEntry*>(records + at);
      // Advanced before the tests, so that continue moves on to the next record.
      at += e->length;
      if (std::strlen(e->name) != nameLength || std::memcmp(e->name, slot.prefix.data(), slot.prefix.size()) != 0) {
        continue;
      }
      struct stat st {};
      // A change time equal to the start counts as new, since both can fall in one tick of the
      // coarse clock.
      if (::fstatat(folder, e->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !changedBefore(st.st_ctim, slot.start)) {
        ::unlinkat(folder, e->name, 0);
      }
    }
  }
  ::close(folder);
}

void TempFileWatch::waitForTheEnd() {
  // pause returns after each handled signal, hence the loop.
  for (;;) ::pause();
}

}  // namespace quellix::cli
