/*
 * Replaces a file in one step: the new contents go to a temporary file in the destination's
 * folder, which is then renamed over the destination, so a reader finds either the old file or the
 * new one. copyReplacing() shows the order of calls: resolve a link, check the target, create the
 * temporary file, fill and close it, then replace, or discard it on failure. Errors travel as
 * errno values, with 0 for success, and the functions share no state.
 */
#include "platform/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quellix {

namespace {

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment): the "Umask:" line of
// /proc/self/status, read with plain system calls (a first file stream
// would set up the stream library's locale, 0.1 ms of a short render).
mode_t currentUmask() {
  constexpr mode_t kUsual = 022;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUsual;
  char text[8192];
  size_t size = 0;
  // One read may return only part of the file, so reading goes on to its end or until the buffer
  // is full but for the terminator strstr() needs.
  for (ssize_t n; size < sizeof text - 1 && (n = ::read(fd, text + size, sizeof text - 1 - size)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  text[size] = '\0';
  // The leading newline ties the match to the start of a line, and 7 is the length of "\nUmask:";
  // the octal digits "0022" then give 022.
  const char* line = std::strstr(text, "\nUmask:");
  return line ? static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) : kUsual;
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// rename() would replace a symbolic link itself, so the file it points to becomes the destination.
// A link that leads nowhere is returned unchanged.
std::string resolveDestination(const std::string& destination) {
  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return destination;
  char resolved[PATH_MAX];
  if (::realpath(destination.c_str(), resolved) == nullptr) return destination;
  return resolved;
}

int checkReplaceable(const std::string& destination) {
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // rename() needs write permission on the folder only, so a read-only file is refused here. The
  // mode bits are tested too because access() lets root write regardless of them.
  if ((st.st_mode & 0222) == 0 || ::access(destination.c_str(), W_OK) != 0) return EACCES;
  return 0;
}

int createTempBeside(const std::string& destination, TempFile* temp) {
  // The same folder means the same file system, which rename() requires: "/x/a.wav" gives
  // "/x/.~a.wav.XXXXXX", whose X's mkostemp() overwrites in place.
  std::string name = folderOf(destination) + "/.~" + baseNameOf(destination) + ".XXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  temp->fd = fd;
  temp->path = pattern.data();
  return 0;
}

int replaceWithTemp(const std::string& tempPath, const std::string& destination) {
  if (const int e = checkReplaceable(destination)) return e;
  struct stat st {};
  // mkostemp() creates the file with mode 0600, so the final mode must be set: 0644 for a new file
  // under mask 022, the old file's mode when replacing.
  mode_t mode = 0666 & ~currentUmask();
  const bool replacing = ::stat(destination.c_str(), &st) == 0;  // as replacesExistingFile
  if (replacing) mode = st.st_mode & 07777;
  if (::chmod(tempPath.c_str(), mode) != 0) return errno;
  if (replacing) {
    // The data and what it takes to read it back (the size, the blocks);
    // the permissions set above and the rename below reach the journal in
    // that order after it.
    const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = ::fdatasync(fd);
    // Saved at once, since close() may change errno.
    const int error = errno;
    ::close(fd);
    if (synced != 0) return error;
  }
  if (::rename(tempPath.c_str(), destination.c_str()) != 0) return errno;
  return 0;
}

bool replacesExistingFile(const std::string& destination) {
  struct stat st {};
  return ::stat(destination.c_str(), &st) == 0;
}

int copyReplacing(const std::string& source, const std::string& destination) {
  const std::string target = resolveDestination(destination);
  if (const int e = checkReplaceable(target)) return e;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  TempFile temp;
  if (const int e = createTempBeside(target, &temp)) {
    ::close(in);
    return e;
  }
  int error = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    // write() may take fewer bytes than asked: after 40000 of 65536, the next call starts at 40000
    // with 25536 left.
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = ::write(temp.fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = errno;
      else done += w;
    }
    if (error != 0) break;
  }
  ::close(in);
  // close() can report a delayed write error, so it counts as a failed copy, but an earlier error
  // is kept.
  if (::close(temp.fd) != 0 && error == 0) error = errno;
  if (error == 0) error = replaceWithTemp(temp.path, target);
  if (error != 0) discardTemp(temp.path);
  return error;
}

void discardTemp(const std::string& tempPath) {
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

std::string writeErrorText(int error) {
  char buffer[256];
  // The GNU form returns the text, in `buffer` or a static string.
  const std::string system = ::strerror_r(error, buffer, sizeof buffer);
  const char* meaning = nullptr;
  switch (error) {
    case ENOSPC: meaning = "the disk is full"; break;
    case EDQUOT: meaning = "the disk quota is used up"; break;
    case EFBIG: meaning = "the file would be larger than this system allows"; break;
    case EROFS: meaning = "the disk is read-only"; break;
    default: return system;
  }
  return std::string(meaning) + " (" + system + ")";
}

}  // namespace quellix
