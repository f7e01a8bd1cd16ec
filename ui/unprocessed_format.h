#pragma once
// What the window says about a file whose format Quellix does not process,
// rather than letting the sound device's refusal speak for the program.
//
// Thread safety: GUI thread only.

#include <string>
#include <string_view>

#include "engine/processor.h"
#include "engine/wave_format.h"

namespace quellix {

// The message for `fileName` of `format`, naming the format in the words of
// quellix-render; empty when Quellix processes it. The Processor decides
// (its SetFormat, as a render's): call this only while nothing streams
// through `processor`; playback sets its format again when it starts.
std::string unprocessedFormatMessage(Processor& processor, const WaveFormat& format, std::string_view fileName);

}  // namespace quellix
