#pragma once
// Writing a RIFF WAVE file: a 56-byte header ("RIFF", "fmt ", "fact",
// "data"), the sample bytes copied straight into the file layer's buffer, and
// the sizes and the frame count filled in at the end.
//
// Thread safety: one thread at a time per writer; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/wave_result.h"
#include "engine/wave_format.h"
#include "platform/buffered_file.h"

namespace quellix {

struct WaveWriter {
  std::unique_ptr<BufferedFile> file;
  ChunkInfo riff;
  ChunkInfo chunk;    // "fmt ", then "data", then "fact"
  BufferInfo buffer;  // direct access to the write buffer during the data
  int systemError = 0;  // errno of the last failure, 0 if none
};

// Creates (truncating) `path` and writes the header up to the data chunk,
// with the frame count 0xFFFFFFFF for now. The file stays open on failure.
int createWave(WaveWriter& writer, const std::string& path, const WaveFormat& format);
// The same on a file that the caller opened, for example created exclusively.
int createWave(WaveWriter& writer, std::unique_ptr<BufferedFile> file, const WaveFormat& format);
// Opens the data chunk and takes direct access to the write buffer. A
// failure shows up as writes that append nothing.
void beginWaveData(WaveWriter& writer);
// Appends n bytes; returns the count appended (n unless the file failed).
int32_t writeWave(WaveWriter& writer, const uint8_t* bytes, int32_t n);
// Closes the data chunk (pad byte after an odd size), fills in the sizes and
// `frameCount`, and closes the file in every case.
int finishWave(WaveWriter& writer, uint32_t frameCount);

}  // namespace quellix
