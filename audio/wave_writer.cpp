#include "audio/wave_writer.h"

#include <cstdio>
#include <cstring>

#include "audio/wave_chunks.h"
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
  const auto* extra = reinterpret_cast<const uint8_t*>(&f) + sizeof(WaveFormat);
  for (uint16_t i = 0; i < f.extraSize; ++i) out[18 + i] = extra[i];
  return 18 + f.extraSize;
}

}  // namespace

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
  uint8_t bytes[18 + 65535];
  const int32_t n = encodeFormat(format, bytes);
  if (f.write(bytes, n) != n) return WAVE_ERR_WRITE;
  if (const int r = f.ascend(writer.chunk)) return r;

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
  writer.chunk = ChunkInfo{};
  writer.chunk.id = kDataChunk;
  if (writer.file->createChunk(writer.chunk, false) != 0) return;
  writer.file->getInfo(writer.buffer);
}

int32_t writeWave(WaveWriter& writer, const uint8_t* bytes, int32_t n) {
  BufferInfo& b = writer.buffer;
  int32_t done = 0;
  while (done < n) {
    if (b.next == b.endWrite) {
      // No buffer (data chunk not begun) or a full one to write out.
      if (b.next == nullptr || !writer.file) break;
      b.dirty = true;
      if (writer.file->advance(b, BufferedFile::Advance::Write) != 0) {
        writer.systemError = writer.file->systemError();
        b = BufferInfo{};
        break;
      }
    }
    const int32_t room = static_cast<int32_t>(b.endWrite - b.next);
    const int32_t piece = std::min(room, n - done);
    std::memcpy(b.next, bytes + done, static_cast<size_t>(piece));
    b.next += piece;
    done += piece;
  }
  return done;
}

int finishWave(WaveWriter& writer, uint32_t frameCount) {
  if (!writer.file) return 0;
  BufferedFile& f = *writer.file;
  int result = 0;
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
  if (result == 0 && step(f.ascend(writer.chunk)) && step(f.ascend(writer.riff))) {
    if (f.seek(0, SEEK_SET) != 0) step(FILE_ERR_SEEK);
    ChunkInfo riff;
    if (result == 0 && step(f.descend(riff, nullptr, BufferedFile::Find::Any))) {
      ChunkInfo fact;
      fact.id = kFactChunk;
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
  const int closed = f.close();
  if (result == 0 && closed != 0) result = closed;
  if (result != 0) writer.systemError = f.systemError();
  writer.file.reset();
  return result;
}

}  // namespace quellix
