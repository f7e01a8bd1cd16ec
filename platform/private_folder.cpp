#include "platform/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quellix {

namespace {

// Creates `path` as a folder when it is missing (parents with the usual
// permissions, the last one private).
int makeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  if (const int error = makeFolder(path.substr(0, slash), 0755)) return error;
  return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

int privateDataFolder(std::string* path) {
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return ENOENT;
    base = std::string(home) + "/.local/share";
  }
  const std::string folder = base + "/quellix";
  if (const int error = makeFolder(folder, 0700)) return error;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  // A link, another user's folder or one that others may enter is not ours.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return EPERM;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
  *path = folder;
  return 0;
}

}  // namespace quellix
