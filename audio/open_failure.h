#pragma once
// Why a sound file could not be opened, told in the program's words: a
// folder, an empty file, an encoding Quellix cannot decode (named), a
// container it knows that is damaged. The causes with a text of their own
// from before (a missing file, a file that is not audio, a lack of memory)
// keep it: "Could not open the requested WAVE file: Resources may be
// running low".

#include <string>

namespace quellix {

enum class PathKind { Missing, Folder, Empty, File, Unknown };

// What stands at `path`, from stat(2); a file that cannot be examined is Unknown.
PathKind examinePath(const std::string& path);

// "Could not open the requested file: it is a folder, not a sound file."
std::string folderMessage();
// "Could not open the requested file: it is empty (0 bytes)."
std::string emptyFileMessage();
// "The WAVE file is encoded as MPEG Layer 3, which Quellix cannot decode."
// `container` names the container ("WAVE", "CAF"), `encoding` the encoding,
// or is empty when the container does not say it.
std::string undecodableMessage(const std::string& container, const std::string& encoding);
// "The FLAC file is damaged and cannot be opened by Quellix (<detail>)."
std::string damagedMessage(const std::string& container, const std::string& detail);

}  // namespace quellix
