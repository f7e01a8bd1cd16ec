// Fuzzes the WAVE reader and the current file with arbitrary file contents.
// Each input is written to a file in a private folder, opened, positioned at
// its data chunk and read to the end in blocks of changing sizes, then
// rewound and read again. Every delivered byte is compared with the input
// at the data chunk's offset, and the counts are checked against what the
// file really holds: a block is delivered whole when the file has it and
// refused (WAVE_ERR_TRUNCATED, nothing delivered) when it does not. A
// RIFF WAVE input is also tried with its chunks moved across the end of the
// file layer's 64 KiB buffer. Counts are 64-bit (RF64's ds64 sizes); the
// format is described as the formats module sees it, and the chunks a render
// carries are read and checked against the input's bytes.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/current_file.h"
#include "audio/wave_reader.h"
#include "audio/wave_result.h"
#include "formats/carried_chunks.h"
#include "formats/sample_format.h"
#include "formats/wave_layout.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_folder.h"
#include "platform/buffered_file.h"
#include "platform/little_endian.h"
#include "platform/prompts.h"

namespace {

using namespace quellix;

// The request sizes, used in turn from a place chosen by the input's size:
// single bytes, odd sizes, the whole file buffer and one more, and nothing.
constexpr int32_t kRequests[] = {1, 4096, 1023, 65536, 0, 3, 65537, 2, 511};
constexpr size_t kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);

class SilentPrompts : public Prompts {
 public:
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
};

// What a read of `n` bytes must give, the data chunk starting at `dataOffset`
// of the input, `consumed` bytes of it already read and `left` still counted.
struct Expected {
  int32_t count;  // min(n, left)
  bool held;      // the file holds all of those bytes
};

Expected expectRead(int32_t n, uint64_t left, int64_t dataOffset, int64_t consumed, size_t size) {
  const int32_t count = static_cast<uint64_t>(n) > left ? static_cast<int32_t>(left) : n;
  const int64_t inFile = std::max<int64_t>(0, static_cast<int64_t>(size) - dataOffset);
  return {count, consumed + count <= inFile};
}

// One readWave with every check on it; returns the result. `consumed` grows
// by what was delivered.
int checkedRead(WaveReader& reader, int32_t n, const uint8_t* input, size_t size,
                int64_t& consumed) {
  const uint64_t left = reader.dataLeft;
  const Expected want = expectRead(n, left, reader.data.dataOffset, consumed, size);
  // Exactly the requested size, so a write past it is caught.
  std::unique_ptr<uint8_t[]> dst(new uint8_t[static_cast<size_t>(n)]);
  int32_t delivered = -1;
  const int r = readWave(reader, n, dst.get(), &delivered);
  FUZZ_CHECK(delivered == 0 || delivered == want.count);
  FUZZ_CHECK(delivered <= n);
  FUZZ_CHECK(reader.dataLeft == left - static_cast<uint64_t>(want.count));
  FUZZ_CHECK(reader.data.size == std::min<uint64_t>(reader.dataLeft, UINT32_MAX));
  if (want.held) {
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(delivered == want.count);
    FUZZ_CHECK(std::memcmp(dst.get(), input + reader.data.dataOffset + consumed,
                           static_cast<size_t>(delivered)) == 0);
  } else {
    FUZZ_CHECK(r == WAVE_ERR_TRUNCATED);
    FUZZ_CHECK(delivered == 0);
  }
  consumed += delivered;
  return r;
}

// What the reader part found, for comparing with the current file.
struct ReaderOutcome {
  bool opened = false;
  bool pcm = false;
  bool hasData = false;
};

ReaderOutcome fuzzReader(const std::string& path, const uint8_t* input, size_t size) {
  ReaderOutcome outcome;
  WaveReader reader;
  if (openWave(path, reader) != 0) {
    FUZZ_CHECK(!reader.file && !reader.format);
    return outcome;
  }
  FUZZ_CHECK(reader.file && reader.format);
  outcome.opened = true;
  const WaveFormat& format = *reader.format;
  outcome.pcm = format.formatTag == WAVE_FORMAT_PCM;
  if (outcome.pcm) FUZZ_CHECK(format.extraSize == 0);
  // Touches every extra byte, so a record shorter than extraSize is caught.
  const uint8_t* extra = extraFormatBytes(format);
  volatile uint32_t sum = 0;
  for (uint16_t i = 0; i < format.extraSize; ++i) sum = sum + extra[i];

  // The formats module's view: a described stream is consistent with the record.
  StreamFormat stream;
  if (describeStream(format, extra, kMaxRenderChannels, &stream) == 0) {
    FUZZ_CHECK(stream.channels == format.channels && stream.rate == format.samplesPerSec);
    FUZZ_CHECK(stream.frameBytes() == format.blockAlign);
    FUZZ_CHECK(stream.sample.validBits >= 1 && stream.sample.validBits <= stream.sample.bits);
  }

  if (seekWaveData(reader) != 0) {
    closeWave(reader);
    FUZZ_CHECK(!reader.file && !reader.format);
    return outcome;
  }
  outcome.hasData = true;
  const ChunkInfo data = reader.data;
  const uint64_t dataSize = reader.dataLeft;
  FUZZ_CHECK(data.dataOffset >= 8 && data.dataOffset <= static_cast<int64_t>(size));
  const int64_t inFile = static_cast<int64_t>(size) - data.dataOffset;
  const int64_t held = dataBytesInFile(reader);
  FUZZ_CHECK(static_cast<uint64_t>(held) == std::min<uint64_t>(static_cast<uint64_t>(inFile), dataSize));
  if (!reader.dataSizeKnown) FUZZ_CHECK(dataSize == static_cast<uint64_t>(inFile));

  // The carried chunks: each one the render carries, its bytes the input's.
  {
    std::vector<CarriedChunk> chunks;
    FUZZ_CHECK(readCarriedChunks(reader, &chunks) == 0);
    for (const CarriedChunk& c : chunks) {
      const uint32_t listType = c.id == kListId && c.data.size() >= 4 ? loadLe32(c.data.data()) : 0;
      FUZZ_CHECK(isCarriedChunk(c.id, listType));
      FUZZ_CHECK(c.data.size() <= kMaxCarriedChunk && c.data.size() + 8 <= size);
      const uint8_t* at = std::search(input, input + size, c.data.begin(), c.data.end());
      FUZZ_CHECK(at != input + size || c.data.empty());
    }
    FUZZ_CHECK(seekWaveData(reader) == 0);
    FUZZ_CHECK(reader.dataLeft == dataSize);
  }

  // A negative request is refused and counts nothing.
  {
    int32_t delivered = -1;
    uint8_t none[1];
    FUZZ_CHECK(readWave(reader, -1, none, &delivered) != 0);
    FUZZ_CHECK(delivered == 0 && reader.dataLeft == dataSize);
  }

  int64_t consumed = 0;
  size_t turn = size % kRequestCount;
  int r = 0;
  while (r == 0 && reader.dataLeft != 0) {
    r = checkedRead(reader, kRequests[turn], input, size, consumed);
    turn = (turn + 1) % kRequestCount;
  }
  // Read to the end: the whole chunk when the file holds it, else every
  // block that ended inside the file and no more.
  if (r == 0) {
    FUZZ_CHECK(static_cast<uint64_t>(consumed) == dataSize && consumed == held);
    // Used up: further reads succeed with nothing.
    r = checkedRead(reader, 4096, input, size, consumed);
    FUZZ_CHECK(r == 0);
  } else {
    FUZZ_CHECK(r == WAVE_ERR_TRUNCATED && static_cast<uint64_t>(held) < dataSize && consumed <= held);
  }

  // The rewind: the same chunk, read again from its start.
  FUZZ_CHECK(seekWaveData(reader) == 0);
  FUZZ_CHECK(reader.data.dataOffset == data.dataOffset && reader.dataLeft == dataSize);
  consumed = 0;
  checkedRead(reader, kRequests[size % kRequestCount], input, size, consumed);

  closeWave(reader);
  FUZZ_CHECK(!reader.file && !reader.format);
  return outcome;
}

void fuzzCurrentFile(const std::string& path, const uint8_t* input, size_t size,
                     const ReaderOutcome& outcome) {
  SilentPrompts prompts;
  std::atomic<int32_t> playLooped{1};
  CurrentFile current(prompts, playLooped);
  FUZZ_CHECK(current.setPath(path));
  const int opened = current.openCurrentFile();
  // The same verdict as the reader gave, in the current file's codes.
  const int expected = !outcome.opened ? -100 : !outcome.pcm ? -101 : !outcome.hasData ? -103 : 0;
  // A file our reader refuses (not RIFF/WAVE, or a compressed encoding such
  // as mu-law) may be one libsndfile reads: the current file then reads it
  // through libsndfile, which this target does not look into.
  if (opened == 0 && current.isSoundFile() && expected != 0) {
    current.closeCurrentFile();
    FUZZ_CHECK(!current.isOpen());
    return;
  }
  FUZZ_CHECK(opened == expected);
  FUZZ_CHECK(current.isOpen() == (opened == 0));
  if (opened != 0) {
    FUZZ_CHECK(playLooped.load() == 1);
    return;
  }
  FUZZ_CHECK(playLooped.load() == 0);

  const WaveReader& reader = current.reader();
  const uint8_t silence = current.format().bitsPerSample == 8 ? 0x80 : 0x00;
  const int64_t dataOffset = reader.data.dataOffset;
  const uint64_t dataSize = reader.dataLeft;
  int64_t consumed = 0;
  size_t turn = (size / 7) % kRequestCount;
  for (int ended = 0; ended == 0;) {
    int32_t n = kRequests[turn];
    turn = (turn + 1) % kRequestCount;
    if (n == 0) continue;  // a read of nothing never ends the data
    const uint64_t left = reader.dataLeft;
    const Expected want = expectRead(n, left, dataOffset, consumed, size);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[static_cast<size_t>(n)]);
    int32_t delivered = -1;
    ended = current.readCurrentBlock(dst.get(), n, &delivered);
    FUZZ_CHECK(ended == 0 || ended == 1);
    FUZZ_CHECK(delivered == 0 || delivered == want.count);
    FUZZ_CHECK(delivered <= n);
    FUZZ_CHECK(ended == (delivered != n));
    FUZZ_CHECK(reader.dataLeft == left - static_cast<uint64_t>(want.count));
    FUZZ_CHECK(delivered == (want.held ? want.count : 0));
    FUZZ_CHECK(std::memcmp(dst.get(), input + dataOffset + consumed,
                           static_cast<size_t>(delivered)) == 0);
    for (int32_t i = delivered; i < n; ++i) FUZZ_CHECK(dst[static_cast<size_t>(i)] == silence);
    FUZZ_CHECK((current.lastResult() != 0) == !want.held);
    consumed += delivered;
  }

  FUZZ_CHECK(current.rewindCurrentFile() == 0);
  FUZZ_CHECK(current.lastResult() == 0);
  FUZZ_CHECK(reader.data.dataOffset == dataOffset && reader.dataLeft == dataSize);
  {
    const int32_t n = 1023;
    const Expected want = expectRead(n, dataSize, dataOffset, 0, size);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[n]);
    int32_t delivered = -1;
    current.readCurrentBlock(dst.get(), n, &delivered);
    FUZZ_CHECK(delivered == (want.held ? want.count : 0));
    FUZZ_CHECK(std::memcmp(dst.get(), input + dataOffset, static_cast<size_t>(delivered)) == 0);
  }
  current.closeCurrentFile();
  FUZZ_CHECK(!current.isOpen());
}

// Both parts on one file content.
void fuzzFile(fuzz::FuzzFolder& folder, const uint8_t* content, size_t size) {
  const std::string path = folder.write("input.wav", content, size);
  const ReaderOutcome outcome = fuzzReader(path, content, size);
  fuzzCurrentFile(path, content, size, outcome);
}

// The input with a "JUNK" chunk of nearly 64 KiB inserted after the RIFF
// header (the RIFF size grown to match), so the chunks that follow lie
// across the end of the file layer's first buffer, which inputs of at most
// 4096 bytes never reach. The filler's size, even, moves with the input's.
const std::vector<uint8_t>& spreadInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> spread;
  const uint32_t filler = BufferedFile::kBufferSize - 20 - 2 * static_cast<uint32_t>(size % 31);
  const uint64_t riffSize = uint64_t{loadLe32(data + 4)} + 8 + filler;
  spread.assign(data, data + 12);
  storeLe32(spread.data() + 4, static_cast<uint32_t>(std::min<uint64_t>(riffSize, UINT32_MAX)));
  uint8_t header[8] = {'J', 'U', 'N', 'K'};
  storeLe32(header + 4, filler);
  spread.insert(spread.end(), header, header + 8);
  spread.resize(spread.size() + filler, 0);
  spread.insert(spread.end(), data + 12, data + size);
  return spread;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzFolder folder;
  fuzzFile(folder, data, size);
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) {
    const std::vector<uint8_t>& spread = spreadInput(data, size);
    fuzzFile(folder, spread.data(), spread.size());
  }
  return 0;
}
