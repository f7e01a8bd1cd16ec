/*
 * Writes WAVE output along three routes: a file built chunk by chunk through the file layer, a
 * file whose whole header is laid out in memory, and a descriptor that is only appended to. The
 * calls run create, beginWaveData, writes, finishWave; the stream route can do without
 * beginWaveData. Both file routes fill the file layer's buffer directly, and finishWave goes back
 * to store what was unknown at the start. The laid-out route finds those places by offsets kept in
 * the writer, the chunk-by-chunk route by searching for "fact".
 */
#include "audio/wave_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/wave_chunks.h"
#include "formats/wave_layout.h"
#include "platform/little_endian.h"

namespace quellix {

namespace {

// The format chunk's bytes: 16 for PCM, else the whole record and its extra bytes.
int32_t encodeFormat(const WaveFormat& f, uint8_t* out) {
  storeLe16(out, f.formatTag);
  storeLe16(out + 2, f.channels);
  storeLe32(out + 4, f.samplesPerSec);
  storeLe32(out + 8, f.avgBytesPerSec);
  storeLe16(out + 12, f.blockAlign);
  storeLe16(out + 14, f.bitsPerSample);
  if (f.formatTag == WAVE_FORMAT_PCM) return 16;
  storeLe16(out + 16, f.extraSize);
  // The extra bytes are read from directly behind the record, so `f` must be the original
  // allocation; a plain copy of the struct has nothing valid there.
  const auto* extra = reinterpret_cast<const uint8_t*>(&f) + sizeof(WaveFormat);
  for (uint16_t i = 0; i < f.extraSize; ++i) out[18 + i] = extra[i];
  return 18 + f.extraSize;
}

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  storeLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

// The size field leaves out the pad byte: 5 data bytes take 8 + 5 + 1 = 14 bytes in the file, with
// 5 stored as the size.
void appendChunk(std::vector<uint8_t>& out, uint32_t id, const uint8_t* data, size_t size) {
  appendLe32(out, id);
  appendLe32(out, static_cast<uint32_t>(size));
  out.insert(out.end(), data, data + size);
  if (size & 1) out.push_back(0);
}

constexpr int64_t kRiffSizeOffset = 4;
constexpr int64_t kJunkOffset = 12;
constexpr size_t kStreamFlushBytes = 64 * 1024;

// The header of a laid-out file, up to the first data byte. `fact` gets the
// offset of the frame count, or -1.
std::vector<uint8_t> layoutHeader(WaveWriter& writer, const WaveFileLayout& l, bool stream) {
  const uint32_t unknown = kSizeInDs64;
  std::vector<uint8_t> h;
  appendLe32(h, kRiffId);
  appendLe32(h, stream ? unknown : 0);
  appendLe32(h, kWaveId);
  // The junk chunk has exactly the size of a ds64 chunk, so finishLaidOut can overwrite it in
  // place without moving the data. A stream cannot go back, so it gets none.
  if (!stream) {
    const uint8_t junk[kDs64Size] = {};
    appendChunk(h, kJunkId, junk, sizeof junk);
  }
  uint8_t fmt[kMaxFormatChunk];
  const int32_t n = encodeFormatChunk(l.stream, l.layout, fmt);
  appendChunk(h, kFmtId, fmt, static_cast<size_t>(n));
  writer.factOffset = -1;
  if (l.layout != FormatLayout::Plain || l.stream.sample.encoding != SampleEncoding::Int) {
    uint8_t count[4];
    storeLe32(count, stream ? unknown : 0);
    appendChunk(h, kFactId, count, 4);
    // The count is the last thing appended and needs no pad byte, so it starts 4 bytes before the
    // end.
    writer.factOffset = static_cast<int64_t>(h.size()) - 4;
  }
  writer.after.clear();
  for (const CarriedChunk& c : l.chunks) {
    // The data of a stream has no stated size and is read to the end, so a chunk behind it would
    // be taken for samples.
    if (c.afterData && !stream) {
      writer.after.push_back(c);
    } else {
      appendChunk(h, c.id, c.data.data(), c.data.size());
    }
  }
  // Only the data chunk's id and size are written here, as the last 8 bytes of the header.
  // finishLaidOut relies on that when it patches the size at dataOffset - 4.
  appendLe32(h, kDataId);
  appendLe32(h, stream ? unknown : 0);
  return h;
}

// Writes what the stream buffer holds; false (with the errno) on failure.
bool flushStream(WaveWriter& writer) {
  // write() may take only part of the bytes, so the loop goes on from `done` until all are out.
  size_t done = 0;
  while (done < writer.streamBuffer.size()) {
    const ssize_t r = ::write(writer.streamFd, writer.streamBuffer.data() + done, writer.streamBuffer.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A return of 0 sets no errno, so EIO is reported for it.
      writer.systemError = r < 0 ? errno : EIO;
      writer.streamBuffer.clear();
      // The value differs from -1, which means no stream, so writeWave and finishWave still take
      // their stream branch and report the failure.
      writer.streamFd = -2;  // failed: later writes append nothing
      return false;
    }
    done += static_cast<size_t>(r);
  }
  writer.streamBuffer.clear();
  return true;
}

// Writes `bytes` at `offset` of the file.
int patch(BufferedFile& f, int64_t offset, const uint8_t* bytes, int32_t n) {
  if (f.seek(offset, SEEK_SET) != offset) return FILE_ERR_SEEK;
  return f.write(bytes, n) == n ? 0 : WAVE_ERR_WRITE;
}

int patchLe32(BufferedFile& f, int64_t offset, uint32_t v) {
  uint8_t b[4];
  storeLe32(b, v);
  return patch(f, offset, b, 4);
}

// The sizes of a laid-out file, RIFF or RF64, once its data and the chunks
// after it are written.
int finishLaidOut(WaveWriter& writer) {
  BufferedFile& f = *writer.file;
  // Example with an 80-byte header, 1001 data bytes, 4-byte frames and no chunks after the data:
  // dataEnd is 1081, the tail is one pad byte, riffSize is 1081 + 1 - 8 = 1074, and frames is 250,
  // the odd byte being dropped.
  const int64_t dataEnd = writer.dataOffset + static_cast<int64_t>(writer.dataBytes);
  if (f.seek(dataEnd, SEEK_SET) != dataEnd) return FILE_ERR_SEEK;
  std::vector<uint8_t> tail;
  if (writer.dataBytes & 1) tail.push_back(0);
  for (const CarriedChunk& c : writer.after) appendChunk(tail, c.id, c.data.data(), c.data.size());
  if (!tail.empty() && f.write(tail.data(), static_cast<int32_t>(tail.size())) != static_cast<int32_t>(tail.size())) {
    return WAVE_ERR_WRITE;
  }
  // The RIFF size does not count its own id and size field, hence the 8.
  const uint64_t riffSize = static_cast<uint64_t>(dataEnd) + tail.size() - 8;
  const int frameBytes = writer.stream.frameBytes();
  const uint64_t frames = frameBytes > 0 ? writer.dataBytes / static_cast<uint64_t>(frameBytes) : 0;
  // The data size is smaller than riffSize, so with a limit of at most UINT32_MAX both fit their
  // 32-bit fields whenever this is false.
  const bool rf64 = riffSize > writer.riffLimit;
  int r = 0;
  if (rf64) {
    uint8_t ds64[8 + kDs64Size];
    storeLe32(ds64, kDs64Id);
    storeLe32(ds64 + 4, kDs64Size);
    encodeDs64({riffSize, writer.dataBytes, frames}, ds64 + 8);
    // In an RF64 file both 32-bit sizes hold the marker and the real ones stand in ds64. The first
    // patch that fails stops the rest.
    r = patchLe32(f, 0, kRf64Id);
    if (r == 0) r = patchLe32(f, kRiffSizeOffset, kSizeInDs64);
    if (r == 0) r = patch(f, kJunkOffset, ds64, sizeof ds64);
    if (r == 0) r = patchLe32(f, writer.dataOffset - 4, kSizeInDs64);
  } else {
    r = patchLe32(f, kRiffSizeOffset, static_cast<uint32_t>(riffSize));
    if (r == 0) r = patchLe32(f, writer.dataOffset - 4, static_cast<uint32_t>(writer.dataBytes));
  }
  if (r == 0 && writer.factOffset >= 0) {
    // The field has 32 bits, so a larger count is stored as UINT32_MAX; the full count is in ds64
    // if the file became RF64.
    r = patchLe32(f, writer.factOffset, static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX)));
  }
  return r;
}

}  // namespace

namespace {
int32_t writeToBuffer(WaveWriter& writer, const uint8_t* bytes, int32_t n);
}

int createWaveFile(WaveWriter& writer, std::unique_ptr<BufferedFile> file, const WaveFileLayout& layout) {
  writer.file = std::move(file);
  writer.buffer = BufferInfo{};
  writer.laidOut = true;
  writer.stream = layout.stream;
  writer.dataBytes = 0;
  if (!writer.file) return WAVE_ERR_WRITE;
  const std::vector<uint8_t> header = layoutHeader(writer, layout, false);
  const auto n = static_cast<int32_t>(header.size());
  if (writer.file->write(header.data(), n) != n) {
    writer.systemError = writer.file->systemError();
    return WAVE_ERR_WRITE;
  }
  // The header length serves as an absolute offset later, so the file must be handed over
  // positioned at its start.
  writer.dataOffset = n;
  return 0;
}

int createWaveStream(WaveWriter& writer, int fd, const WaveFileLayout& layout) {
  writer.file.reset();
  writer.buffer = BufferInfo{};
  writer.laidOut = true;
  writer.stream = layout.stream;
  writer.dataBytes = 0;
  writer.streamFd = fd;
  writer.streamBuffer = layoutHeader(writer, layout, true);
  writer.streamBuffer.reserve(kStreamFlushBytes + kMaxFormatChunk);
  // Sending the header at once lets a dead descriptor show up here instead of at a later write.
  return flushStream(writer) ? 0 : WAVE_ERR_WRITE;
}

int createWave(WaveWriter& writer, const std::string& path, const WaveFormat& format) {
  int error = 0;
  auto file = BufferedFile::open(path, BufferedFile::Mode::Create, &error, &writer.systemError);
  if (!file) return WAVE_ERR_WRITE;
  return createWave(writer, std::move(file), format);
}

int createWave(WaveWriter& writer, std::unique_ptr<BufferedFile> file, const WaveFormat& format) {
  writer.file = std::move(file);
  writer.buffer = BufferInfo{};
  if (!writer.file) return WAVE_ERR_WRITE;
  BufferedFile& f = *writer.file;

  writer.riff = ChunkInfo{};
  writer.riff.formType = kWaveForm;
  if (const int r = f.createChunk(writer.riff, true)) return r;

  writer.chunk = ChunkInfo{};
  writer.chunk.id = kFmtChunk;
  writer.chunk.size = 16;
  if (const int r = f.createChunk(writer.chunk, false)) return r;
  // Room for the longest result of encodeFormat: the 18-byte record and as many extra bytes as a
  // 16-bit count can state.
  uint8_t bytes[18 + 65535];
  const int32_t n = encodeFormat(format, bytes);
  if (f.write(bytes, n) != n) return WAVE_ERR_WRITE;
  if (const int r = f.ascend(writer.chunk)) return r;

  // Written for PCM too, unlike in layoutHeader, because finishWave looks for this chunk on this
  // route whatever the format.
  writer.chunk = ChunkInfo{};
  writer.chunk.id = kFactChunk;
  if (const int r = f.createChunk(writer.chunk, false)) return r;
  uint8_t placeholder[4];
  storeLe32(placeholder, 0xFFFFFFFFu);
  if (f.write(placeholder, 4) != 4) return WAVE_ERR_WRITE;
  if (f.ascend(writer.chunk) != 0) return WAVE_ERR_WRITE;
  return 0;
}

void beginWaveData(WaveWriter& writer) {
  writer.buffer = BufferInfo{};
  if (!writer.file) return;
  if (writer.laidOut) {  // the header ends with the data chunk's
    writer.file->getInfo(writer.buffer);
    return;
  }
  // The data chunk stays open in writer.chunk until finishWave ascends from it, so nothing else
  // may use that field meanwhile.
  writer.chunk = ChunkInfo{};
  writer.chunk.id = kDataChunk;
  if (writer.file->createChunk(writer.chunk, false) != 0) return;
  writer.file->getInfo(writer.buffer);
}

int32_t writeWave(WaveWriter& writer, const uint8_t* bytes, int32_t n) {
  if (writer.streamFd != -1) {
    if (writer.streamFd < 0) return 0;
    writer.streamBuffer.insert(writer.streamBuffer.end(), bytes, bytes + n);
    // Bytes collect until 64 KiB are reached, then all go out: 65,000 held and 1,000 new make
    // 66,000, past 65,536. If that flush fails, this call counts nothing.
    if (writer.streamBuffer.size() >= kStreamFlushBytes && !flushStream(writer)) return 0;
    writer.dataBytes += static_cast<uint64_t>(n);
    return n;
  }
  const int32_t done = writeToBuffer(writer, bytes, n);
  // finishLaidOut derives the end of the data, the sizes and the frame count from this total, so
  // it must grow by what was really appended.
  writer.dataBytes += static_cast<uint64_t>(done);
  return done;
}

int64_t copyIntoWave(WaveWriter& writer, BufferedFile& from, int64_t n) {
  BufferInfo& b = writer.buffer;
  if (writer.streamFd != -1 || !writer.file || b.next == nullptr) return 0;
  b.dirty = true;  // the bytes put since the buffer was taken
  // The file layer must know how far the buffer is filled before it copies, and the buffer is
  // taken again afterwards because the copy moves the position.
  writer.file->setInfo(b);
  const int64_t done = writer.file->copyFrom(from, n);
  writer.file->getInfo(b);
  writer.dataBytes += static_cast<uint64_t>(done);
  if (done < n) writer.systemError = writer.file->systemError();
  return done;
}

namespace {

int32_t writeToBuffer(WaveWriter& writer, const uint8_t* bytes, int32_t n) {
  BufferInfo& b = writer.buffer;
  int32_t done = 0;
  while (done < n) {
    if (b.next == b.endWrite) {
      // No buffer (data chunk not begun) or a full one to write out.
      if (b.next == nullptr || !writer.file) break;
      b.dirty = true;
      if (writer.file->advance(b, BufferedFile::Advance::Write) != 0) {
        writer.systemError = writer.file->systemError();
        // Dropping the buffer makes later writes append nothing and keeps finishWave from flushing
        // it again.
        b = BufferInfo{};
        break;
      }
    }
    const int32_t room = static_cast<int32_t>(b.endWrite - b.next);
    // With room for 100 bytes and n = 250, the first pass copies 100, advance makes room, and the
    // next copies the other 150 if they fit.
    const int32_t piece = std::min(room, n - done);
    std::memcpy(b.next, bytes + done, static_cast<size_t>(piece));
    b.next += piece;
    done += piece;
  }
  return done;
}

}  // namespace

// `frameCount` is used only for files begun with createWave; laid-out files compute their own
// count and a stream keeps its "unknown". A second call finds neither stream nor file and returns
// 0.
int finishWave(WaveWriter& writer, uint32_t frameCount) {
  if (writer.streamFd != -1) {
    const bool ok = writer.streamFd >= 0 && flushStream(writer);
    writer.streamFd = -1;
    return ok ? 0 : WAVE_ERR_WRITE;
  }
  if (!writer.file) return 0;
  BufferedFile& f = *writer.file;
  int result = 0;
  // Keeps the first error and tells whether everything has succeeded so far, so that later steps
  // can be skipped.
  auto step = [&](int r) {
    if (result == 0 && r != 0) result = r;
    return result == 0;
  };

  if (writer.buffer.next != nullptr) {
    writer.buffer.dirty = true;
    f.setInfo(writer.buffer);
    writer.buffer = BufferInfo{};
    step(f.flush());
  }
  if (writer.laidOut) {
    if (result == 0) step(finishLaidOut(writer));
  } else if (result == 0 && step(f.ascend(writer.chunk)) && step(f.ascend(writer.riff))) {
    if (f.seek(0, SEEK_SET) != 0) step(FILE_ERR_SEEK);
    ChunkInfo riff;
    if (result == 0 && step(f.descend(riff, nullptr, BufferedFile::Find::Any))) {
      ChunkInfo fact;
      fact.id = kFactChunk;
      // A missing "fact" is not treated as an error; the count is then simply not stored.
      if (f.descend(fact, &riff, BufferedFile::Find::Chunk) == 0) {
        uint8_t count[4];
        storeLe32(count, frameCount);
        if (f.write(count, 4) != 4) step(WAVE_ERR_WRITE);
        else step(f.ascend(fact));
      }
      // "fact" is not followed by anything that needs closing: the RIFF
      // chunk closes without a size change.
      if (result == 0) step(f.ascend(riff));
    }
  }
  // Closing happens after failures as well, but its code counts only if nothing failed earlier.
  // The errno must be fetched before reset() destroys the file object.
  const int closed = f.close();
  if (result == 0 && closed != 0) result = closed;
  if (result != 0) writer.systemError = f.systemError();
  writer.file.reset();
  return result;
}

}  // namespace quellix
