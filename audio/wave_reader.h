#pragma once
// Reading a RIFF WAVE file block by block: the format record, the data chunk
// found wherever it lies among the other chunks, and reads that never return
// the pad byte or anything after the data.
//
// RF64 and BW64 files are read through their ds64 sizes. A data chunk of
// unknown size (0xFFFFFFFF, or 0 in a RIFF header of size 0 or 0xFFFFFFFF,
// as writers to a pipe leave them) is read to the end of the file.
//
// Checked here: the RIFF/WAVE header and a format chunk of at least 16
// bytes. Not checked: channels, rate, block alignment and bits per sample,
// which are taken as stored; the Processor (SetFormat) decides what it can
// process. Thread safety: one thread at a time per reader; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "audio/wave_result.h"
#include "engine/wave_format.h"
#include "formats/carried_chunks.h"
#include "formats/wave_layout.h"
#include "platform/buffered_file.h"

namespace quellix {

// The format record with its extra format bytes directly after the 18-byte
// record, in one allocation.
struct FormatRecordDeleter {
  void operator()(WaveFormat* f) const;
};
using FormatRecord = std::unique_ptr<WaveFormat, FormatRecordDeleter>;
// The extra format bytes of a record (extraSize of them).
const uint8_t* extraFormatBytes(const WaveFormat& format);

struct WaveReader {
  std::unique_ptr<BufferedFile> file;
  FormatRecord format;
  ChunkInfo riff;
  // After seekWaveData: size = data bytes not yet read (up to 0xFFFFFFFF;
  // dataLeft holds the full count).
  ChunkInfo data;
  uint64_t dataLeft = 0;      // data bytes not yet read
  uint64_t dataSize = 0;      // the data chunk's size after seekWaveData (ds64's for RF64)
  bool dataSizeKnown = true;  // false: the header left it open and the file's end decides
  bool rf64 = false;          // an RF64 or BW64 file
  bool streamed = false;      // set by the caller before openWave: the file was taken from a
                              // pipe, so its declared data size is read as unknown
  Ds64 ds64;                  // its 64-bit sizes
  int systemError = 0;        // errno of the last open or read failure, 0 if none
};

// Opens `path` and reads its format; on success the file is positioned after
// the "fmt " chunk. On failure `reader` holds no file and no format.
int openWave(const std::string& path, WaveReader& reader);
// Positions the reader at the first data byte; its count of bytes to read
// becomes the data chunk's size. Also the rewind.
int seekWaveData(WaveReader& reader);
// Reads no more than `bytes` of what is left of the data.
void limitWaveData(WaveReader& reader, uint64_t bytes);
// Counts min(n, data left) bytes of the data as read, for a caller that
// takes them from reader.file's position itself; returns that count.
uint64_t takeWaveData(WaveReader& reader, uint64_t n);
// Reads min(n, data left) bytes into `dst`. *delivered is that count or 0
// (never a part); 0 with result 0 once the data is used up.
int readWave(WaveReader& reader, int32_t n, uint8_t* dst, int32_t* delivered);
// The chunks a render carries (formats/carried_chunks.h), in their order,
// each marked as before or after the data. Chunks larger than
// kMaxCarriedChunk are left out. Leaves the reader positioned nowhere in
// particular: seekWaveData afterwards.
inline constexpr uint32_t kMaxCarriedChunk = 16u << 20;
int readCarriedChunks(WaveReader& reader, std::vector<CarriedChunk>* chunks);
// Releases the format record and closes the file, each if present.
void closeWave(WaveReader& reader);

// Right after seekWaveData: the bytes of the data chunk that the file really
// holds, its size or less when the chunk runs past the end of the file. -1
// when the reader has no data chunk or the file's length is unknown.
int64_t dataBytesInFile(const WaveReader& reader);

}  // namespace quellix
