#pragma once
// The containers an output can be written in, chosen by the output name's
// extension: one table (output_container.cpp), so a new container is one
// more row there.

#include <optional>
#include <string>

#include "audio/sound_file.h"

namespace quellix {

// WAVE is written by our own writer, the others through libsndfile.
using Container = SoundContainer;

// The container an output named `path` is written in: by its extension
// (any case), WAVE when it has none; nothing for an extension that names no
// container Quellix writes.
std::optional<Container> containerForOutput(const std::string& path);

// The extension of `path`'s file name with its dot (".flac"), or "".
std::string extensionOf(const std::string& path);

// The extensions Quellix writes, for messages: ".wav, .wave, ...".
std::string writableExtensions();

// The same as file-dialog patterns in upper case: "*.WAV;*.WAVE;...;*.MP3".
std::string extensionPatterns();

// The first extension of `container` in the table, upper case, no dot: "FLAC".
std::string primaryExtension(Container container);

}  // namespace quellix
