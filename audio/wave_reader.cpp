/*
 * Opens WAVE files (RIFF, RF64 or BW64), finds their data and hands it out in pieces. openWave()
 * reads the headers and the format record; seekWaveData() then finds the data chunk and sets the
 * count of bytes left, which readWave() draws down until it is 0. The reader struct carries that
 * state between the calls. readCarriedChunks() moves the file position, so seekWaveData() has to
 * run again before more data is read. Failures come back as nonzero codes; after a failed
 * openWave() the file is closed.
 */
#include "audio/wave_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/wave_chunks.h"
#include "platform/little_endian.h"

namespace quellix {

namespace {

// Record and extra bytes share one block, so that the extra bytes lie directly behind the record.
// It is raw memory from ::operator new, which is why FormatRecordDeleter runs the destructor and
// ::operator delete itself.
FormatRecord allocateFormat(uint16_t extraSize) {
  void* memory = ::operator new(sizeof(WaveFormat) + extraSize, std::nothrow);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(WaveFormat) + extraSize);
  return FormatRecord(new (memory) WaveFormat);
}

int failOpen(WaveReader& reader, int result) {
  closeWave(reader);
  return result;
}

// RF64 / BW64: the form type after the header, then the ds64 chunk first.
int readRf64Header(BufferedFile& file, WaveReader& reader) {
  uint8_t form[4];
  if (file.read(form, 4) != 4) return FILE_ERR_CHUNK_NOT_FOUND;
  reader.riff.formType = loadLe32(form);
  if (reader.riff.formType != kWaveForm) return WAVE_ERR_NOT_WAVE;
  ChunkInfo ds64;
  ds64.id = kDs64Id;
  if (const int r = file.descend(ds64, nullptr, BufferedFile::Find::Any)) return r;
  if (ds64.id != kDs64Id || ds64.size < 24) return WAVE_ERR_NOT_WAVE;
  uint8_t sizes[24];
  if (file.read(sizes, 24) != 24) return WAVE_ERR_READ;
  reader.ds64 = parseDs64(sizes);
  reader.rf64 = true;
  return file.ascend(ds64);
}

bool isRf64(uint32_t id) { return id == kRf64Id || id == kBw64Id; }

}  // namespace

void FormatRecordDeleter::operator()(WaveFormat* f) const {
  f->~WaveFormat();
  ::operator delete(static_cast<void*>(f));
}

// Valid for a record with its extra bytes behind it, as allocateFormat() makes; a plain copy of
// the struct has nothing there.
const uint8_t* extraFormatBytes(const WaveFormat& format) {
  return reinterpret_cast<const uint8_t*>(&format) + sizeof(WaveFormat);
}

int openWave(const std::string& path, WaveReader& reader) {
  closeWave(reader);
  // Set by the caller before opening, so it is carried over the reset of the other fields.
  const bool streamed = reader.streamed;
  reader = WaveReader{};
  reader.streamed = streamed;
  int error = 0;
  reader.file = BufferedFile::open(path, BufferedFile::Mode::Read, &error, &reader.systemError);
  if (!reader.file) return WAVE_ERR_OPEN;
  BufferedFile& file = *reader.file;

  // The RIFF header at offset 0.
  if (file.seek(0, SEEK_SET) != 0) return failOpen(reader, FILE_ERR_SEEK);
  if (const int r = file.descend(reader.riff, nullptr, BufferedFile::Find::Any)) {
    return failOpen(reader, r);
  }
  if (isRf64(reader.riff.id)) {
    if (const int r = readRf64Header(file, reader)) return failOpen(reader, r);
  } else if (reader.riff.id != kRiffChunk || reader.riff.formType != kWaveForm) {
    return failOpen(reader, WAVE_ERR_NOT_WAVE);
  }
  // A header written to a pipe may leave the RIFF size 0: its chunks run to the end.
  if (reader.riff.size == 0) reader.riff.size = kSizeInDs64;

  ChunkInfo fmt;
  fmt.id = kFmtChunk;
  if (const int r = file.descend(fmt, &reader.riff, BufferedFile::Find::Chunk)) {
    return failOpen(reader, r);
  }
  if (fmt.size < 16) return failOpen(reader, WAVE_ERR_NOT_WAVE);

  uint8_t fields[16];
  if (file.read(fields, 16) != 16) return failOpen(reader, WAVE_ERR_READ);
  const uint16_t tag = loadLe16(fields);
  uint16_t extraSize = 0;
  // The extra size is part of the format chunk: a 16-byte chunk of another
  // format has none, rather than taking the next chunk's header for it.
  if (tag != WAVE_FORMAT_PCM && fmt.size >= 18) {
    uint8_t extra[2];
    if (file.read(extra, 2) != 2) return failOpen(reader, WAVE_ERR_READ);
    extraSize = loadLe16(extra);
  }

  FormatRecord format = allocateFormat(extraSize);
  if (!format) return failOpen(reader, WAVE_ERR_MEMORY);
  format->formatTag = tag;
  format->channels = loadLe16(fields + 2);
  format->samplesPerSec = loadLe32(fields + 4);
  format->avgBytesPerSec = loadLe32(fields + 8);
  format->blockAlign = loadLe16(fields + 12);
  format->bitsPerSample = loadLe16(fields + 14);
  format->extraSize = extraSize;
  if (extraSize != 0) {
    auto* extra = reinterpret_cast<uint8_t*>(format.get()) + sizeof(WaveFormat);
    if (file.read(extra, extraSize) != extraSize) return failOpen(reader, WAVE_ERR_NOT_WAVE);
  }
  reader.format = std::move(format);

  if (const int r = file.ascend(fmt)) return failOpen(reader, r);
  return 0;
}

namespace {

// The 64-bit count is the real one; the 32-bit size follows it as far as it can. With 5000000000
// bytes left, it stays at 4294967295.
void setDataLeft(WaveReader& reader, uint64_t left) {
  reader.dataLeft = left;
  reader.data.size = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
}

}  // namespace

void limitWaveData(WaveReader& reader, uint64_t bytes) {
  setDataLeft(reader, std::min(bytes, reader.dataLeft));
}

uint64_t takeWaveData(WaveReader& reader, uint64_t n) {
  n = std::min(n, reader.dataLeft);
  setDataLeft(reader, reader.dataLeft - n);
  return n;
}

int seekWaveData(WaveReader& reader) {
  if (!reader.file) return WAVE_ERR_OPEN;
  BufferedFile& file = *reader.file;
  // The 4 bytes passed over are the form type, which precedes the first chunk. Searching from
  // there each time lets the function serve as a rewind; it also sets the count anew, so a limit
  // from limitWaveData() has to be applied again.
  if (file.seek(reader.riff.dataOffset + 4, SEEK_SET) < 0) return FILE_ERR_SEEK;
  ChunkInfo data;
  data.id = kDataChunk;
  if (const int r = file.descend(data, &reader.riff, BufferedFile::Find::Chunk)) return r;
  reader.data = data;
  uint64_t size = data.size;
  reader.dataSizeKnown = true;
  const bool openHeader = reader.riff.size == kSizeInDs64;
  // The size comes from the ds64 chunk, the rest of the file or the data chunk itself. For the
  // rest of the file, a length of 1044 with data at 44 gives 1000, and the size counts as not
  // known, which stops readCarriedChunks() at the data.
  if (reader.rf64 && data.size == kSizeInDs64) {
    size = reader.ds64.dataSize;
  } else if (reader.streamed || data.size == kSizeInDs64 || (data.size == 0 && openHeader && !reader.rf64)) {
    const int64_t length = file.length();
    size = length > data.dataOffset ? static_cast<uint64_t>(length - data.dataOffset) : 0;
    reader.dataSizeKnown = false;
  }
  reader.dataSize = size;
  setDataLeft(reader, size);
  return 0;
}

// Asking for more than is left delivers what is left, so at the end of the data the result is 0
// with 0 bytes delivered. On a failure *delivered stays 0, even if some bytes were already copied
// to dst.
int readWave(WaveReader& reader, int32_t n, uint8_t* dst, int32_t* delivered) {
  *delivered = 0;
  if (!reader.file || n < 0) return 1;
  BufferedFile& file = *reader.file;
  BufferInfo info;
  file.getInfo(info);

  // The count left is reduced before copying: a failed read uses it up too.
  if (static_cast<uint64_t>(n) > reader.dataLeft) n = static_cast<int32_t>(reader.dataLeft);
  setDataLeft(reader, reader.dataLeft - static_cast<uint64_t>(n));

  int32_t done = 0;
  while (done < n) {
    if (info.next == info.endRead) {
      if (const int r = file.advance(info, BufferedFile::Advance::Read)) {
        reader.systemError = file.systemError();
        return r;
      }
      // A refill that succeeds without new bytes means the file ends before its data does.
      if (info.next == info.endRead) return WAVE_ERR_TRUNCATED;
    }
    const int32_t piece = std::min<int32_t>(n - done, static_cast<int32_t>(info.endRead - info.next));
    std::memcpy(dst + done, info.next, static_cast<size_t>(piece));
    info.next += piece;
    done += piece;
  }
  file.setInfo(info);
  *delivered = n;
  return 0;
}

void closeWave(WaveReader& reader) {
  reader.format.reset();
  if (reader.file) {
    reader.file->close();
    reader.file.reset();
  }
}

int64_t dataBytesInFile(const WaveReader& reader) {
  if (!reader.file || reader.data.dataOffset == 0) return -1;
  const int64_t length = reader.file->length();
  if (length < 0) return -1;
  const int64_t held = length - reader.data.dataOffset;
  if (held <= 0) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(held), reader.dataLeft));
}

int readCarriedChunks(WaveReader& reader, std::vector<CarriedChunk>* chunks) {
  chunks->clear();
  if (!reader.file) return WAVE_ERR_OPEN;
  BufferedFile& file = *reader.file;
  const int64_t length = file.length();
  if (length < 0) return FILE_ERR_SEEK;
  // riffSize does not count the 8 bytes of chunk id and size in front; dataOffset already lies
  // behind them.
  const int64_t riffEnd = reader.rf64 ? static_cast<int64_t>(reader.ds64.riffSize) + 8
                                      : reader.riff.dataOffset + static_cast<int64_t>(reader.riff.size);
  const int64_t end = std::min(length, riffEnd);
  int64_t at = reader.riff.dataOffset + 4;
  bool afterData = false;
  // Room for a whole chunk header also keeps end - at - 8 from going below 0, where the cast to
  // unsigned would make it huge.
  while (at + 8 <= end) {
    uint8_t header[12];
    if (file.seek(at, SEEK_SET) != at || file.read(header, 8) != 8) return FILE_ERR_READ;
    const uint32_t id = loadLe32(header);
    uint64_t size = loadLe32(header + 4);
    if (id == kDataId) {
      if (!reader.dataSizeKnown) break;  // the data runs to the end
      if (reader.rf64 && size == kSizeInDs64) size = reader.ds64.dataSize;
      afterData = true;
    }
    // A chunk that runs past the end (a ds64 size of any value, too) ends the walk.
    if (size > static_cast<uint64_t>(end - at - 8)) break;
    uint32_t listType = 0;
    if (id == kListId && size >= 4 && file.read(header + 8, 4) == 4) listType = loadLe32(header + 8);
    if (isCarriedChunk(id, listType) && size <= kMaxCarriedChunk) {
      CarriedChunk c;
      c.id = id;
      c.afterData = afterData;
      c.data.resize(static_cast<size_t>(size));
      // Back to the start of the chunk's data, as reading the list type has moved 4 bytes into it.
      if (file.seek(at + 8, SEEK_SET) != at + 8 ||
          file.read(c.data.data(), static_cast<int32_t>(size)) != static_cast<int32_t>(size)) {
        return FILE_ERR_READ;
      }
      chunks->push_back(std::move(c));
    }
    // An odd size is followed by a pad byte: 5 data bytes take 8 + 5 + 1 = 14.
    at += 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
  }
  return 0;
}

}  // namespace quellix
