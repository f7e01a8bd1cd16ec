#include "ui/help/help_file.h"

#include <filesystem>
#include <system_error>

namespace quellix {

namespace {

namespace fs = std::filesystem;

bool isRegularFile(const fs::path& path) {
  std::error_code error;  // an unreadable folder on the way counts as absent
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string findHelpFile(const std::string* installDir, const std::string& programFolder) {
  // An empty preference names no prefix: it would make the paths relative
  // to whatever the current folder happens to be.
  if (installDir != nullptr && !installDir->empty()) {
    const fs::path prefix(*installDir);
    for (const fs::path& candidate :
         {prefix / "share" / "quellix" / "help" / kHelpFileName, prefix / kHelpFileName}) {
      if (isRegularFile(candidate)) return candidate.string();
    }
    return {};
  }
  const fs::path beside = fs::path(programFolder) / ".." / "share" / "quellix" / "help" / kHelpFileName;
  return isRegularFile(beside) ? beside.string() : std::string();
}

}  // namespace quellix
