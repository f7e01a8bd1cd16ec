#pragma once
// Why a file the user named cannot be opened as audio, in words that say
// what is wrong with it: it does not exist, it is a folder, it is empty, or
// it is not a WAVE file. The command and the program's message boxes use
// the same sentences.

#include <string>

namespace quellix {

// A sentence for `path` after openWave failed with `result` (and errno
// `systemError`), or "" when the cause is none of these and the caller's
// own message stands.
std::string describeOpenFailure(const std::string& path, int result, int systemError);

}  // namespace quellix
