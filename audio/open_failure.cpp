#include "audio/open_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "audio/wave_result.h"

namespace quellix {

namespace {

// Whether the file begins as a RIFF, RF64 or BW64 file does.
bool startsLikeWave(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return true;  // nothing to tell
  char head[4] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const std::string id(head, n);
  return id == "RIFF" || id == "RF64" || id == "BW64";
}

}  // namespace

std::string describeOpenFailure(const std::string& path, int result, int systemError) {
  const std::string cause = " (" + describeWaveResult(result, systemError) + ")";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "There is no such file" + cause + ".";
    return "";
  }
  if (S_ISDIR(st.st_mode)) return "It is a folder, not a file" + cause + ".";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "The file is empty: it holds no audio.";
  if (result == WAVE_ERR_NOT_WAVE || (S_ISREG(st.st_mode) && !startsLikeWave(path))) {
    return "The file is not audio that Quellix reads" + cause + ".";
  }
  return "";
}

}  // namespace quellix
