/*
 * Explains a failed open by examining the path afresh with stat and, for a regular file, its first
 * four bytes. describeOpenFailure and examinePath each call stat themselves, so they report the
 * path as it stands at that moment, which may differ from when the open failed. The two message
 * builders touch no file and only assemble text.
 */
#include "audio/open_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "audio/sound_file.h"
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
  // Built from the n bytes actually read, so a file shorter than four bytes matches none of the
  // ids.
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
  // A container libsndfile knows but cannot read: the reader's own message names it.
  if (result == SOUND_ERR_MALFORMED || result == SOUND_ERR_ENCODING) return "";
  // S_ISREG is tested first so that a pipe or device is never opened here: opening a pipe could
  // block, and reading would consume its data.
  if (result == WAVE_ERR_NOT_WAVE || (S_ISREG(st.st_mode) && !startsLikeWave(path))) {
    return "The file is not audio that Quellix reads" + cause + ".";
  }
  return "";
}

PathKind examinePath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  // Only a regular file's size says it holds nothing: a pipe's is 0 too.
  if (S_ISREG(st.st_mode) && st.st_size == 0) return PathKind::Empty;
  return PathKind::File;
}

std::string undecodableMessage(const std::string& container, const std::string& encoding) {
  if (encoding.empty()) {
    return "The " + container + " file is encoded in a way Quellix cannot decode.";
  }
  return "The " + container + " file is encoded as " + encoding + ", which Quellix cannot decode.";
}

std::string damagedMessage(const std::string& container, const std::string& detail) {
  std::string text = "The " + container + " file is damaged and cannot be opened by Quellix";
  // Trailing dots and spaces go because the sentence adds its own full stop: "Bad header. " ends
  // as "(Bad header).", and a detail of only dots adds no parentheses.
  std::string why = detail;
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  if (!why.empty()) text += " (" + why + ")";
  return text + ".";
}

}  // namespace quellix
