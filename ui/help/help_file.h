#pragma once
// Where the help document is found: under the installation prefix that the
// "InstallDir" preference names, or beside the program (bin/ beside share/,
// which is also how the build tree lays it out).
//
// Thread safety: a pure function of the file system; any thread.

#include <string>

namespace quellix {

inline constexpr char kHelpFileName[] = "Quellix.html";

// With an installation prefix (installDir not null and not empty) the
// document is <installDir>/share/quellix/help/Quellix.html or, failing that,
// <installDir>/Quellix.html; without one it is
// <programFolder>/../share/quellix/help/Quellix.html. Returns the path of the
// first of these that is a regular file (a link to one counts), or "".
std::string findHelpFile(const std::string* installDir, const std::string& programFolder);

}  // namespace quellix
