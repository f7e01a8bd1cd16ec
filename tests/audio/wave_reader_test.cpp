/*
 * Checks how WAVE files are opened, positioned and read, using small files assembled in memory and
 * written to a temporary folder. A table of layouts runs through one parameterised test: open,
 * check the format, seek to the data, read and close, stopping early where opening should fail.
 * The other tests cover a missing file, requests larger than the data left, varying block sizes
 * and a data chunk longer than its file. Reads follow a seek to the data, and seeking again
 * rewinds.
 */
#include "audio/wave_reader.h"

#include <gtest/gtest.h>

#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;
using test::chunk;
using test::riffWave;

const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);
const Bytes kData = test::patternBytes(40);

// `tail` follows the 16 basic bytes, so its first two are the little-endian extra size; an empty
// tail leaves that field out altogether.
Bytes fmtWith(uint16_t tag, const Bytes& tail) {
  WaveFormat f = kStereo16;
  f.formatTag = tag;
  Bytes p = test::fmtPayload(f);
  p.insert(p.end(), tail.begin(), tail.end());
  return chunk("fmt ", p);
}
// Built from kStereo16 and kData during start-up, in order of declaration, so these constants must
// stay below them.
const Bytes kFmt = chunk("fmt ", test::fmtPayload(kStereo16));
const Bytes kDataChunk = chunk("data", kData);
// INAM declares 3 bytes, "abc"; the final 0 pads it to an even length.
const Bytes kList = chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 'c', 0});
// 10 frames: the 40 bytes of kData at 4 bytes a frame.
const Bytes kFact = chunk("fact", {10, 0, 0, 0});

// One file and what reading it should give. After a failed open the later fields are not looked
// at, and those rows hold zeros there.
struct LayoutCase {
  const char* name;
  Bytes file;
  int openResult;
  int seekResult;
  uint16_t tag;
  uint16_t extraSize;
};
// googletest calls this to print a parameter; without it a failure would dump the struct's raw
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class WaveReaderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WaveReaderLayout, OpensSeeksAndReadsTheData) {
  const LayoutCase& c = GetParam();
  test::TempDir dir;
  test::writeFile(dir.file("f.wav"), c.file);
  WaveReader reader;
  ASSERT_EQ(openWave(dir.file("f.wav"), reader), c.openResult);
  if (c.openResult != 0) {
    EXPECT_FALSE(reader.file) << "nothing stays open";
    EXPECT_FALSE(reader.format) << "nothing stays allocated";
    return;
  }
  ASSERT_TRUE(reader.format);
  EXPECT_EQ(uint16_t{reader.format->formatTag}, c.tag);
  EXPECT_EQ(uint16_t{reader.format->channels}, 2);
  EXPECT_EQ(uint32_t{reader.format->samplesPerSec}, 44100u);
  EXPECT_EQ(uint16_t{reader.format->blockAlign}, 4);
  EXPECT_EQ(uint16_t{reader.format->extraSize}, c.extraSize);
  ASSERT_EQ(seekWaveData(reader), c.seekResult);
  if (c.seekResult == 0) {
    Bytes got(kData.size());
    int32_t delivered = -1;
    ASSERT_EQ(readWave(reader, static_cast<int32_t>(got.size()), got.data(), &delivered), 0);
    ASSERT_EQ(delivered, static_cast<int32_t>(kData.size()));
    EXPECT_EQ(got, kData);
  }
  closeWave(reader);
  EXPECT_FALSE(reader.file);
  EXPECT_FALSE(reader.format);
}

// The 18-byte PCM row declares 22 extra bytes that are absent, yet expects extra size 0: for tag 1
// the declared value is not taken over. A float tag opens with the field missing or 0.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveReaderLayout,
    ::testing::Values(
        LayoutCase{"canonical", riffWave({kFmt, kDataChunk}), 0, 0, 1, 0},
        LayoutCase{"data before fmt", riffWave({kDataChunk, kFmt}), 0, 0, 1, 0},
        LayoutCase{"fact and LIST between", riffWave({kFmt, kFact, kList, kDataChunk}), 0, 0, 1, 0},
        LayoutCase{"18-byte PCM fmt", riffWave({fmtWith(1, {22, 0}), kDataChunk}), 0, 0, 1, 0},
        LayoutCase{"14-byte fmt", riffWave({chunk("fmt ", Bytes(14, 1)), kDataChunk}),
                   WAVE_ERR_NOT_WAVE, 0, 0, 0},
        LayoutCase{"float tag in a 16-byte fmt", riffWave({fmtWith(3, {}), kDataChunk}), 0, 0, 3, 0},
        LayoutCase{"float tag with extra size 0", riffWave({fmtWith(3, {0, 0}), kDataChunk}), 0, 0,
                   3, 0},
        LayoutCase{"extensible with 22 extra bytes",
                   riffWave({fmtWith(0xFFFE, [] {
                               Bytes t = {22, 0};
                               const Bytes x = test::patternBytes(22, 9);
                               t.insert(t.end(), x.begin(), x.end());
                               return t;
                             }()),
                             kDataChunk}),
                   0, 0, 0xFFFE, 22},
        LayoutCase{"extra bytes cut off by the end of the file",
                   [] {
                     WaveFormat f = kStereo16;
                     f.formatTag = 2;
                     Bytes p = test::fmtPayload(f);
                     // Declares 200 extra bytes but supplies 2. The chunk size of 218 agrees with
                     // the claim (16 + 2 + 200), so only the end of the file gives it away.
                     p.insert(p.end(), {200, 0, 1, 2});
                     return riffWave({chunk("fmt ", p, 218)});
                   }(),
                   WAVE_ERR_NOT_WAVE, 0, 0, 0},
        LayoutCase{"fmt fields cut off",
                   [] {
                     Bytes b = riffWave({}, 100);
                     const Bytes c = chunk("fmt ", test::fmtPayload(kStereo16));
                     // 8 bytes of chunk header and 10 of the 16 format bytes, so the basic fields
                     // themselves come up short; that is a read error, where cut-off extra bytes
                     // give WAVE_ERR_NOT_WAVE.
                     b.insert(b.end(), c.begin(), c.begin() + 18);
                     return b;
                   }(),
                   WAVE_ERR_READ, 0, 0, 0},
        LayoutCase{"no data chunk", riffWave({kFmt, kList}), 0, FILE_ERR_CHUNK_NOT_FOUND, 1, 0},
        LayoutCase{"data after the RIFF extent",
                   [] {
                     Bytes b = riffWave({kFmt});
                     // Appended after the RIFF size was set, so the chunk lies in the file but
                     // outside the extent; the search must stop at the extent, not at the end of
                     // the file.
                     b.insert(b.end(), kDataChunk.begin(), kDataChunk.end());
                     return b;
                   }(),
                   0, FILE_ERR_CHUNK_NOT_FOUND, 1, 0},
        LayoutCase{"fmt after the RIFF extent",
                   [] {
                     Bytes b = riffWave({kList});
                     // Here the format is what lies out of reach, so opening fails already, not
                     // the later seek.
                     b.insert(b.end(), kFmt.begin(), kFmt.end());
                     return b;
                   }(),
                   FILE_ERR_CHUNK_NOT_FOUND, 0, 0, 0},
        LayoutCase{"RIFX", [] { Bytes b = riffWave({kFmt, kDataChunk}); b[3] = 'X'; return b; }(),
                   WAVE_ERR_NOT_WAVE, 0, 0, 0},
        LayoutCase{"form AVI", [] { Bytes b = riffWave({kFmt, kDataChunk}); b[8] = 'A'; return b; }(),
                   WAVE_ERR_NOT_WAVE, 0, 0, 0},
        LayoutCase{"empty file", {}, FILE_ERR_CHUNK_NOT_FOUND, 0, 0, 0}),
    test::ByName());

TEST(WaveReader, AMissingFileIsAnOpenError) {
  test::TempDir dir;
  WaveReader reader;
  EXPECT_EQ(openWave(dir.file("missing.wav"), reader), WAVE_ERR_OPEN);
  EXPECT_EQ(reader.systemError, ENOENT);
  EXPECT_FALSE(reader.file);
}

// Odd data (with its pad byte) followed by another chunk, read in requests
// larger than what is left.
TEST(WaveReader, ReadsDeliverExactlyTheDataLeftThenNothing) {
  test::TempDir dir;
  const Bytes data = test::patternBytes(101);
  test::writeFile(dir.file("f.wav"), riffWave({kFmt, chunk("data", data), kList}));
  WaveReader reader;
  ASSERT_EQ(openWave(dir.file("f.wav"), reader), 0);
  ASSERT_EQ(seekWaveData(reader), 0);
  EXPECT_EQ(reader.data.size, 101u);

  Bytes got(200, 0xEE);
  int32_t n = -1;
  ASSERT_EQ(readWave(reader, 60, got.data(), &n), 0);
  EXPECT_EQ(n, 60);
  ASSERT_EQ(readWave(reader, 60, got.data() + 60, &n), 0);
  EXPECT_EQ(n, 41) << "clamped to the data left";
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 101), data);
  EXPECT_EQ(got[101], 0xEE) << "no pad byte, nothing of the next chunk";
  // The end of the data is a successful read of 0 bytes, not an error.
  ASSERT_EQ(readWave(reader, 60, got.data(), &n), 0);
  EXPECT_EQ(n, 0);

  // The rewind restores the full count.
  ASSERT_EQ(seekWaveData(reader), 0);
  EXPECT_EQ(reader.data.size, 101u);
  ASSERT_EQ(readWave(reader, 200, got.data(), &n), 0);
  EXPECT_EQ(n, 101);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 101), data);
  closeWave(reader);
}

TEST(WaveReader, LargeDataReadsIdenticallyInAnyBlockSize) {
  test::TempDir dir;
  const Bytes data = test::patternBytes(300001, 5);
  test::writeFile(dir.file("f.wav"), riffWave({kFmt, kList, chunk("data", data)}));
  WaveReader reader;
  ASSERT_EQ(openWave(dir.file("f.wav"), reader), 0);
  for (int32_t block : {1024, 4096, 65536, 777, 300001}) {
    ASSERT_EQ(seekWaveData(reader), 0);
    Bytes got;
    Bytes buf(static_cast<size_t>(block));
    int32_t n = 0;
    // A short read ends the loop. With block 300001 the first read is full, so a second one
    // returning 0 is needed to finish.
    do {
      ASSERT_EQ(readWave(reader, block, buf.data(), &n), 0);
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    } while (n == block);
    EXPECT_EQ(got, data) << "block " << block;
  }
  closeWave(reader);
}

// An interrupted recording: the data chunk declares more than the file has.
TEST(WaveReader, DataRunningPastTheEndOfTheFileIsTruncatedOnTheLastRead) {
  test::TempDir dir;
  const Bytes data = test::patternBytes(5000);
  Bytes file = riffWave({kFmt, chunk("data", data, 100000)});
  test::writeFile(dir.file("f.wav"), file);
  WaveReader reader;
  ASSERT_EQ(openWave(dir.file("f.wav"), reader), 0);
  ASSERT_EQ(seekWaveData(reader), 0);
  EXPECT_EQ(dataBytesInFile(reader), 5000);
  Bytes buf(4096);
  int32_t n = -1;
  ASSERT_EQ(readWave(reader, 4096, buf.data(), &n), 0);
  EXPECT_EQ(n, 4096);
  // Only 904 bytes remain in the file while the chunk still claims 95904, so this is an error
  // rather than a short read.
  EXPECT_EQ(readWave(reader, 4096, buf.data(), &n), WAVE_ERR_TRUNCATED);
  EXPECT_EQ(n, 0) << "the bytes of the last read are not delivered";
  closeWave(reader);
}

}  // namespace
}  // namespace quellix
