/*
 * Turns result codes and errno values into short English phrases for messages. The system's own
 * text is added only to failures to open, read, write or seek, and a code without a phrase is
 * shown as its number.
 */
#include "audio/wave_result.h"

#include <cstring>

#include "platform/buffered_file.h"

namespace quellix {

std::string systemErrorText(int systemError) {
  char text[256];
  // The GNU form returns the text, in `text` or a static string.
  return ::strerror_r(systemError, text, sizeof text);
}

std::string describeWaveResult(int result, int systemError) {
  // With errno 0 the detail is empty, so the phrase stands alone; ENOENT turns "cannot be opened"
  // into "cannot be opened: No such file or directory".
  const std::string detail = systemError != 0 ? ": " + systemErrorText(systemError) : "";
  switch (result) {
    case 0: return "no error";
    case WAVE_ERR_MEMORY: return "out of memory";
    case WAVE_ERR_OPEN:
    case FILE_ERR_CANNOT_OPEN: return "cannot be opened" + detail;
    case WAVE_ERR_NOT_WAVE: return "not a RIFF WAVE file";
    case WAVE_ERR_READ: return "its format chunk cannot be read";
    case WAVE_ERR_TRUNCATED: return "the file ends inside its data chunk";
    case WAVE_ERR_WRITE: return "cannot be written" + detail;
    case FILE_ERR_CHUNK_NOT_FOUND: return "a chunk it needs is missing or cut off";
    case FILE_ERR_READ: return "read error" + detail;
    case FILE_ERR_WRITE: return "write error" + detail;
    case FILE_ERR_SEEK: return "seek error" + detail;
    default: return "error " + std::to_string(result);
  }
}

}  // namespace quellix
