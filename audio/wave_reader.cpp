#include "audio/wave_reader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/wave_chunks.h"
#include "platform/little_endian.h"

namespace quellix {

namespace {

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

}  // namespace

void FormatRecordDeleter::operator()(WaveFormat* f) const {
  f->~WaveFormat();
  ::operator delete(static_cast<void*>(f));
}

const uint8_t* extraFormatBytes(const WaveFormat& format) {
  return reinterpret_cast<const uint8_t*>(&format) + sizeof(WaveFormat);
}

int openWave(const std::string& path, WaveReader& reader) {
  closeWave(reader);
  reader = WaveReader{};
  int error = 0;
  reader.file = BufferedFile::open(path, BufferedFile::Mode::Read, &error, &reader.systemError);
  if (!reader.file) return WAVE_ERR_OPEN;
  BufferedFile& file = *reader.file;

  // The RIFF header at offset 0.
  if (file.seek(0, SEEK_SET) != 0) return failOpen(reader, FILE_ERR_SEEK);
  if (const int r = file.descend(reader.riff, nullptr, BufferedFile::Find::Any)) {
    return failOpen(reader, r);
  }
  if (reader.riff.id != kRiffChunk || reader.riff.formType != kWaveForm) {
    return failOpen(reader, WAVE_ERR_NOT_WAVE);
  }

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

int seekWaveData(WaveReader& reader) {
  if (!reader.file) return WAVE_ERR_OPEN;
  BufferedFile& file = *reader.file;
  if (file.seek(reader.riff.dataOffset + 4, SEEK_SET) < 0) return FILE_ERR_SEEK;
  ChunkInfo data;
  data.id = kDataChunk;
  if (const int r = file.descend(data, &reader.riff, BufferedFile::Find::Chunk)) return r;
  reader.data = data;
  return 0;
}

int readWave(WaveReader& reader, int32_t n, uint8_t* dst, int32_t* delivered) {
  *delivered = 0;
  if (!reader.file || n < 0) return 1;
  BufferedFile& file = *reader.file;
  BufferInfo info;
  file.getInfo(info);

  // The count left is reduced before copying: a failed read uses it up too.
  if (static_cast<uint32_t>(n) > reader.data.size) n = static_cast<int32_t>(reader.data.size);
  reader.data.size -= static_cast<uint32_t>(n);

  int32_t done = 0;
  while (done < n) {
    if (info.next == info.endRead) {
      if (const int r = file.advance(info, BufferedFile::Advance::Read)) {
        reader.systemError = file.systemError();
        return r;
      }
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
  return std::min<int64_t>(held, reader.data.size);
}

}  // namespace quellix
