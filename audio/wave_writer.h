#pragma once
// Writing a RIFF WAVE file: a 56-byte header ("RIFF", "fmt ", "fact",
// "data"), the sample bytes copied straight into the file layer's buffer, and
// the sizes and the frame count filled in at the end.
//
// Thread safety: one thread at a time per writer; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "audio/wave_result.h"
#include "engine/wave_format.h"
#include "formats/carried_chunks.h"
#include "formats/sample_format.h"
#include "platform/buffered_file.h"

namespace quellix {

struct WaveWriter {
  std::unique_ptr<BufferedFile> file;
  ChunkInfo riff;
  ChunkInfo chunk;    // "fmt ", then "data", then "fact"
  BufferInfo buffer;  // direct access to the write buffer during the data
  int systemError = 0;  // errno of the last failure, 0 if none

  // Files made by createWaveFile (the layouts of formats/wave_layout.h):
  bool laidOut = false;
  StreamFormat stream;                 // what the data holds
  int64_t factOffset = -1;             // file offset of the frame count, -1 without fact
  int64_t dataOffset = 0;              // file offset of the first data byte
  uint64_t dataBytes = 0;              // data bytes written
  std::vector<CarriedChunk> after;     // chunks written after the data
  int streamFd = -1;                   // >= 0: written straight to this descriptor, no seeking
  std::vector<uint8_t> streamBuffer;   // bytes not yet written to streamFd
  uint64_t riffLimit = UINT32_MAX;     // the largest size a RIFF header takes; beyond it RF64
};

// The header a createWaveFile writes: the sample layout and the chunks
// carried from the source (those marked afterData follow the data, except
// on a stream, where all come before it).
struct WaveFileLayout {
  StreamFormat stream;
  FormatLayout layout = FormatLayout::Plain;
  std::vector<CarriedChunk> chunks;
};

// Creates (truncating) `path` and writes the header up to the data chunk,
// with the frame count 0xFFFFFFFF for now. The file stays open on failure.
int createWave(WaveWriter& writer, const std::string& path, const WaveFormat& format);
// The same on a file that the caller opened, for example created exclusively.
int createWave(WaveWriter& writer, std::unique_ptr<BufferedFile> file, const WaveFormat& format);
// Writes the header of `layout` on a file the caller opened: "RIFF", a
// 28-byte "JUNK" that becomes "ds64" should the file pass 4 GiB, "fmt ",
// "fact" (for everything but plain integer PCM), the carried chunks, then
// begins the data. finishWave fills in the sizes, as RF64 when needed.
int createWaveFile(WaveWriter& writer, std::unique_ptr<BufferedFile> file, const WaveFileLayout& layout);
// The same straight to a descriptor that cannot seek (a pipe, a terminal):
// the sizes say "unknown" (0xFFFFFFFF), as ffmpeg and SoX write them there.
// The descriptor stays the caller's.
int createWaveStream(WaveWriter& writer, int fd, const WaveFileLayout& layout);
// Opens the data chunk and takes direct access to the write buffer. A
// failure shows up as writes that append nothing.
void beginWaveData(WaveWriter& writer);
// Appends n bytes; returns the count appended (n unless the file failed).
int32_t writeWave(WaveWriter& writer, const uint8_t* bytes, int32_t n);
// Appends n bytes of `from`, from its position on (BufferedFile::copyFrom:
// in the kernel where it can); returns the count appended. Not on a stream.
int64_t copyIntoWave(WaveWriter& writer, BufferedFile& from, int64_t n);
// Closes the data chunk (pad byte after an odd size), fills in the sizes and
// `frameCount`, and closes the file in every case.
int finishWave(WaveWriter& writer, uint32_t frameCount);

}  // namespace quellix
