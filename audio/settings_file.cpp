/*
 * Moves a settings record and its optional methods block between a file and memory, through a
 * small stack buffer sized for the largest settings file. Reading fills the buffer first and
 * decodes afterwards. Writing encodes first, then goes through a temporary file that replaces the
 * target as the last step. The shorter overloads forward to the longer ones, and an empty string
 * means success throughout.
 */
#include "audio/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/wave_result.h"
#include "platform/buffered_file.h"
#include "platform/safe_replace.h"

namespace quellix {

namespace {

std::string withCause(const std::string& what, int error) { return what + ": " + systemErrorText(error); }
std::string withWriteCause(const std::string& what, int error) { return what + ": " + writeErrorText(error); }

}  // namespace

// Out-of-range values move to the nearest end, so -3 becomes 0. readSettingsFile does not call
// this itself.
void clampPositions(SettingsRecord& r) {
  r.threshold = std::clamp(r.threshold, 0, kLastControlPosition);
  r.attenuation = std::clamp(r.attenuation, 0, kLastControlPosition);
  r.sensitivity = std::clamp(r.sensitivity, 0, kLastControlPosition);
  r.outputLevelLeft = std::clamp(r.outputLevelLeft, 0, kLastOutputPosition);
  r.outputLevelRight = std::clamp(r.outputLevelRight, 0, kLastOutputPosition);
}

std::string readSettingsFile(const std::string& path, SettingsRecord* record) {
  MethodSettings ignored;
  return readSettingsFile(path, record, &ignored);
}

std::string readSettingsFile(const std::string& path, SettingsRecord* record, MethodSettings* methods) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return withCause(path + ": cannot open the settings file", errno);
  uint8_t bytes[kSettingsFileMaxSize];
  size_t got = 0;
  int error = 0;
  // One read may return fewer bytes than asked, so this goes on until the buffer is full, the file
  // ends or an error occurs. Bytes past the buffer are never looked at.
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (error != 0) return withCause(path + ": cannot read the settings file", error);
  // Decoding gets the count actually read, not the buffer size, as the rest of the buffer is
  // uninitialised. On failure *methods stays untouched.
  if (!decodeSettingsRecord(bytes, got, record)) {
    return path + ": not a settings file: it holds " + std::to_string(got) + " bytes, a settings file " +
           std::to_string(kSettingsFileSize);
  }
  *methods = decodeMethods(bytes, got);
  return {};
}

std::string writeSettingsFile(const std::string& path, const SettingsRecord& record, bool overwrite) {
  return writeSettingsFile(path, record, MethodSettings{}, overwrite);
}

std::string writeSettingsFile(const std::string& path, const SettingsRecord& record,
                              const MethodSettings& methods, bool overwrite) {
  const std::string target = resolveDestination(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // Tested before `overwrite`, so a folder is refused even when replacing is allowed.
  if (exists && S_ISDIR(st.st_mode)) return path + ": is a folder, not a settings file";
  if (exists && !overwrite) return path + ": exists (use --overwrite to replace it)";

  if (checkReplaceable(target) == EACCES) return path + ": is read-only: it was left as it is";

  TempFile temp;
  if (const int e = createTempBeside(target, &temp)) {
    return withWriteCause(path + ": cannot create a file in the folder " + folderOf(target), e);
  }
  uint8_t bytes[kSettingsFileMaxSize];
  encodeSettingsRecord(record, bytes);
  int32_t size = kSettingsFileSize;
  // The block sits directly behind the record, and `size` grows with it so that both go out in one
  // write.
  if (!methods.allClassic()) {
    encodeMethodsBlock(methods, bytes + kSettingsFileSize);
    size += kMethodsBlockSize;
  }
  auto file = BufferedFile::adopt(temp.fd);
  const bool written = file->write(bytes, size) == size;
  // close() comes first in the condition so that it runs even after a short write. EIO stands in
  // when no system error was recorded, so a failure can't pass as 0.
  int error = file->close() != 0 || !written ? (file->systemError() ? file->systemError() : EIO) : 0;
  if (error == 0) error = replaceWithTemp(temp.path, target);
  if (error != 0) {
    discardTemp(temp.path);
    return withWriteCause(path + ": cannot write the settings file", error);
  }
  return {};
}

std::string presetsFolder(const std::string& programFolder) {
  return programFolder + "/../share/quellix/presets";
}

std::string presetPath(const std::string& programFolder, const std::string& name) {
  // Refusing '/' keeps the result inside the presets folder: "warm" gives ".../presets/warm.qlx",
  // "a/b" gives an empty string.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
  return presetsFolder(programFolder) + "/" + name + ".qlx";
}

}  // namespace quellix
