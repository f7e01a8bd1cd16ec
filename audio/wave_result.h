#pragma once
// Result codes of the WAVE reader and writer. 0 is success; the codes of the
// file layer (platform/buffered_file.h) are passed on unchanged.

#include <string>

namespace quellix {

inline constexpr int WAVE_ERR_MEMORY = 0xE000;     // the format record could not be allocated
inline constexpr int WAVE_ERR_OPEN = 0xE100;       // the file could not be opened for reading
inline constexpr int WAVE_ERR_NOT_WAVE = 0xE101;   // not RIFF/WAVE, short "fmt ", short extra bytes
inline constexpr int WAVE_ERR_READ = 0xE102;       // the format fields could not be read
inline constexpr int WAVE_ERR_TRUNCATED = 0xE103;  // the file ended inside the data chunk
inline constexpr int WAVE_ERR_WRITE = 0xE104;      // creating or writing the file failed

// A short English description of a result of the reader, writer or file
// layer, for messages that name the cause ("not a RIFF WAVE file").
// `systemError` (an errno value, 0 when unknown) details open failures.
std::string describeWaveResult(int result, int systemError = 0);

// The system's text for an errno value; safe on any thread.
std::string systemErrorText(int systemError);

}  // namespace quellix
