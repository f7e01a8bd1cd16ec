/*
 * Maps output names to containers and back through one constant table. containerForOutput takes
 * the extension from extensionOf, lowers its case and looks for an exact match, while the other
 * functions walk the same rows to build lists or find a container's usual extension.
 */
#include "audio/output_container.h"

#include <cctype>

namespace quellix {

namespace {

struct ContainerRow {
  const char* extension;  // lower case, with its dot
  Container container;
};

// Row order matters: the first row of a container supplies its primaryExtension (".aif" before
// ".aiff"), and both extension lists follow this order.
constexpr ContainerRow kContainers[] = {
    {".wav", Container::Wave},
    {".wave", Container::Wave},
    {".bwf", Container::Wave},
    {".rf64", Container::Wave},
    {".flac", Container::Flac},
    {".aif", Container::Aiff},
    {".aiff", Container::Aiff},
    {".aifc", Container::Aiff},
    {".w64", Container::W64},
    {".caf", Container::Caf},
    {".ogg", Container::OggVorbis},
    {".oga", Container::OggVorbis},
    {".opus", Container::Opus},
    {".mp3", Container::Mpeg},
};

}  // namespace

std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".flac" has no extension and is written as WAVE. "take."
  // yields ".", which matches no row and is refused.
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

std::optional<Container> containerForOutput(const std::string& path) {
  std::string ext = extensionOf(path);
  if (ext.empty()) return Container::Wave;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of a UTF-8 name can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ContainerRow& row : kContainers) {
    if (ext == row.extension) return row.container;
  }
  return std::nullopt;
}

std::string writableExtensions() {
  std::string list;
  for (const ContainerRow& row : kContainers) list += (list.empty() ? "" : ", ") + std::string(row.extension);
  return list;
}

std::string extensionPatterns() {
  std::string list;
  for (const ContainerRow& row : kContainers) {
    std::string ext = row.extension + 1;
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    list += (list.empty() ? "*." : ";*.") + ext;
  }
  return list;
}

std::string primaryExtension(Container container) {
  for (const ContainerRow& row : kContainers) {
    if (row.container != container) continue;
    return row.extension + 1;  // written in lower case, as on Linux
  }
  return "wav";
}

}  // namespace quellix
