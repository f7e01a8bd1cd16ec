#include "ui/unprocessed_format.h"

namespace quellix {

std::string unprocessedFormatMessage(Processor& processor, const WaveFormat& format, std::string_view fileName) {
  // A frame of the file must be a frame of the chain, as for a render. The
  // record is the reader's, with its extra format bytes after it.
  // The classic entry takes 8/16-bit PCM at any rate; the other every format.
  if ((processor.SetFormat(&format) == S_OK || processor.SetStreamFormat(&format) == S_OK) &&
      format.blockAlign == static_cast<uint32_t>(processor.channels * processor.bytesPerSample))
    return {};
  return "The format of " + std::string(fileName) + " (" + std::to_string(format.channels) + " channels, " +
         std::to_string(format.bitsPerSample) + "-bit, block alignment " + std::to_string(format.blockAlign) +
         ") cannot be processed: Quellix plays and processes mono and stereo PCM of 8 to 32 bits and float "
         "(quellix-render takes any number of channels).";
}

}  // namespace quellix
