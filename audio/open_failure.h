#pragma once
// Why a file the user named cannot be opened as audio, in words that say
// what is wrong with it: it does not exist, it is a folder, it is empty, it
// is not a WAVE file, it is encoded in a way Quellix cannot decode (named),
// or it is in a container Quellix knows but damaged. The command and the
// program's message boxes use the same sentences.

#include <string>

namespace quellix {

// A sentence for `path` after openWave failed with `result` (and errno
// `systemError`), or "" when the cause is none of these and the caller's
// own message stands.
std::string describeOpenFailure(const std::string& path, int result, int systemError);

enum class PathKind { Missing, Folder, Empty, File, Unknown };

// What stands at `path`, from stat(2); a file that cannot be examined is Unknown.
PathKind examinePath(const std::string& path);

// "The WAVE file is encoded as MPEG Layer 3, which Quellix cannot decode."
// `container` names the container ("WAVE", "CAF"), `encoding` the encoding,
// or is empty when the container does not say it.
std::string undecodableMessage(const std::string& container, const std::string& encoding);
// "The FLAC file is damaged and cannot be opened by Quellix (<detail>)."
std::string damagedMessage(const std::string& container, const std::string& detail);

}  // namespace quellix
