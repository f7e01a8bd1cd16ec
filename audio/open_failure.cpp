#include "audio/open_failure.h"

#include <sys/stat.h>

#include <cerrno>

namespace quellix {

PathKind examinePath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  // Only a regular file's size says it holds nothing: a pipe's is 0 too.
  if (S_ISREG(st.st_mode) && st.st_size == 0) return PathKind::Empty;
  return PathKind::File;
}

std::string folderMessage() { return "Could not open the requested file: it is a folder, not a sound file."; }

std::string emptyFileMessage() { return "Could not open the requested file: it is empty (0 bytes)."; }

std::string undecodableMessage(const std::string& container, const std::string& encoding) {
  if (encoding.empty()) {
    return "The " + container + " file is encoded in a way Quellix cannot decode.";
  }
  return "The " + container + " file is encoded as " + encoding + ", which Quellix cannot decode.";
}

std::string damagedMessage(const std::string& container, const std::string& detail) {
  std::string text = "The " + container + " file is damaged and cannot be opened by Quellix";
  std::string why = detail;
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  if (!why.empty()) text += " (" + why + ")";
  return text + ".";
}

}  // namespace quellix
