#pragma once
// The user's private data folder, for the program's own temporary files:
// $XDG_DATA_HOME/quellix (or ~/.local/share/quellix), created with mode 0700
// and refused unless it is a real folder of this user that nobody else may
// enter.
//
// Thread safety: any thread.

#include <string>

namespace quellix {

// 0 with the folder's path (no trailing "/"), or an errno value.
int privateDataFolder(std::string* path);

}  // namespace quellix
