// The writer of laid-out WAVE files: the chunk order, the format chunk of
// the stream's layout, fact for non-PCM, carried chunks around the data, and
// RF64 with ds64 once the file passes what a RIFF size holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "formats/byte_order.h"
#include "formats/wave_layout.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

// The chunk identifiers of a file in order, and their sizes.
std::vector<std::string> chunkIds(const Bytes& b) {
  std::vector<std::string> ids;
  for (size_t at = 12; at + 8 <= b.size();) {
    ids.emplace_back(reinterpret_cast<const char*>(&b[at]), 4);
    const uint32_t size = formatLoadLe32(&b[at + 4]);
    if (size == kSizeInDs64) break;
    at += 8 + size + (size & 1);
  }
  return ids;
}

Bytes writeLaidOut(const test::TempDir& dir, const WaveFileLayout& layout, const Bytes& data,
                   uint64_t riffLimit = UINT32_MAX) {
  WaveWriter w;
  w.riffLimit = riffLimit;
  int error = 0;
  EXPECT_EQ(createWaveFile(w, BufferedFile::open(dir.file("out.wav"), BufferedFile::Mode::Create, &error), layout), 0);
  beginWaveData(w);
  EXPECT_EQ(writeWave(w, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  EXPECT_EQ(finishWave(w, 0), 0);
  return test::readFile(dir.file("out.wav"));
}

WaveFileLayout layoutOf(SampleFormat s, uint16_t channels, std::vector<CarriedChunk> chunks = {}) {
  WaveFileLayout l;
  l.stream.sample = s;
  l.stream.channels = channels;
  l.stream.rate = 48000;
  l.layout = chooseLayout(l.stream);
  l.chunks = std::move(chunks);
  return l;
}

TEST(LaidOutWave, ChunksComeInTheirPlacesWithTheTrueSizes) {
  test::TempDir dir;
  std::vector<CarriedChunk> chunks{{chunkId("LIST"), {'I', 'N', 'F', 'O'}, false},
                                   {chunkId("iXML"), {'<', 'x', '/', '>', 0}, true}};
  const Bytes data = test::patternBytes(301 * 3);  // odd: a pad byte follows
  const Bytes b = writeLaidOut(dir, layoutOf(intSamples(24), 1, chunks), data);
  EXPECT_EQ(chunkIds(b), (std::vector<std::string>{"JUNK", "fmt ", "fact", "LIST", "data", "iXML"}));
  EXPECT_EQ(formatLoadLe32(&b[4]), b.size() - 8);
  EXPECT_EQ(formatLoadLe16(&b[20 + 36]), WAVE_FORMAT_EXTENSIBLE) << "24-bit is EXTENSIBLE";
  WaveReader reader;
  ASSERT_EQ(openWave(dir.file("out.wav"), reader), 0);
  ASSERT_EQ(seekWaveData(reader), 0);
  EXPECT_EQ(reader.dataLeft, data.size());
  std::vector<CarriedChunk> back;
  ASSERT_EQ(readCarriedChunks(reader, &back), 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].data, chunks[1].data);
  EXPECT_TRUE(back[1].afterData);
  closeWave(reader);
  EXPECT_EQ(test::waveData(dir.file("out.wav")), data);
}

TEST(LaidOutWave, PlainPcmHasNoFactAndFloatHasItsFrameCount) {
  test::TempDir dir;
  Bytes b = writeLaidOut(dir, layoutOf(intSamples(16), 2), test::patternBytes(400));
  EXPECT_EQ(chunkIds(b), (std::vector<std::string>{"JUNK", "fmt ", "data"}));
  b = writeLaidOut(dir, layoutOf(floatSamples(32), 2), test::patternBytes(800));
  EXPECT_EQ(chunkIds(b), (std::vector<std::string>{"JUNK", "fmt ", "fact", "data"}));
  EXPECT_EQ(formatLoadLe32(&b[12 + 36 + 26 + 8]), 100u) << "800 bytes of stereo float";
}

// Past the limit (4 GiB in use; lowered here) the file becomes RF64: the
// JUNK chunk turns into ds64 with the 64-bit sizes, the 32-bit ones say so.
TEST(LaidOutWave, PastTheRiffLimitTheFileBecomesRf64) {
  test::TempDir dir;
  const Bytes data = test::patternBytes(6000);
  const Bytes b = writeLaidOut(dir, layoutOf(intSamples(24), 2), data, 1000);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RF64");
  EXPECT_EQ(formatLoadLe32(&b[4]), kSizeInDs64);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "ds64");
  const Ds64 d = parseDs64(&b[20]);
  EXPECT_EQ(d.riffSize, b.size() - 8);
  EXPECT_EQ(d.dataSize, data.size());
  EXPECT_EQ(d.sampleCount, 1000u);
  EXPECT_EQ(test::waveData(dir.file("out.wav")), data) << "read back through ds64";
}

}  // namespace
}  // namespace quellix

namespace quellix {
namespace {

// A chunk whose size (32-bit, or a ds64 data size near 2^63) runs past the
// end of the file ends the walk: the chunks before it are carried.
TEST(CarriedChunkWalk, StopsAtAChunkThatRunsPastTheEnd) {
  test::TempDir dir;
  const Bytes fmt = test::chunk("fmt ", test::fmtPayload(makePcmFormat(44100, 2, 16)));
  const Bytes cue = test::chunk("cue ", Bytes(28, 1));
  Bytes ds64(kDs64Size);
  encodeDs64({1000, 0x8000000000000024ull, 6}, ds64.data());
  Bytes rf64 = test::riffWave({test::chunk("ds64", ds64), fmt, cue, test::chunk("data", Bytes(36), 0xFFFFFFFF),
                               test::chunk("smpl", Bytes(36))},
                              0xFFFFFFFF);
  std::memcpy(rf64.data(), "RF64", 4);
  const Bytes riff = test::riffWave({fmt, cue, test::chunk("iXML", Bytes(10), 0x7FFFFFF0), test::chunk("data", Bytes(8))});
  for (const Bytes& file : {rf64, riff}) {
    test::writeFile(dir.file("f.wav"), file);
    WaveReader reader;
    ASSERT_EQ(openWave(dir.file("f.wav"), reader), 0);
    std::vector<CarriedChunk> chunks;
    EXPECT_EQ(readCarriedChunks(reader, &chunks), 0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].id, chunkId("cue "));
    closeWave(reader);
  }
}

}  // namespace
}  // namespace quellix
