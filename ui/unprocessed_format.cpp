#include "ui/unprocessed_format.h"

namespace quellix {

std::string unprocessedFormatMessage(Processor& processor, const WaveFormat& format, std::string_view fileName) {
  // A frame of the file must be a frame of the chain, as for a render.
  if (processor.SetFormat(&format) == S_OK &&
      format.blockAlign == static_cast<uint32_t>(processor.channels * processor.bytesPerSample))
    return {};
  return "The format of " + std::string(fileName) + " (" + std::to_string(format.channels) + " channels, " +
         std::to_string(format.bitsPerSample) + "-bit, block alignment " + std::to_string(format.blockAlign) +
         ") cannot be processed: Quellix handles 8- and 16-bit mono and stereo PCM.";
}

}  // namespace quellix
