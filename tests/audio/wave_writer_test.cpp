/*
 * Pins the bytes a WAVE file gets on disk and reads them back through the reader. A file goes
 * through create, begin data, one or more writes, then finish with the frame count, which fills in
 * the sizes and closes the file. The tests look at finished files, at one still being written, and
 * at creation and writing that fail.
 */
#include "audio/wave_writer.h"

#include <gtest/gtest.h>

#include "audio/wave_reader.h"
#include "platform/little_endian.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

Bytes writeWaveFile(const std::string& path, const WaveFormat& f, const Bytes& data) {
  WaveWriter w;
  EXPECT_EQ(createWave(w, path, f), 0);
  beginWaveData(w);
  EXPECT_EQ(writeWave(w, data.data(), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
  // Integer division, so a trailing part of a frame is left out of the count.
  EXPECT_EQ(finishWave(w, static_cast<uint32_t>(data.size() / f.blockAlign)), 0);
  return test::readFile(path);
}

// The whole layout, pinned byte by byte for the smallest odd case.
TEST(WaveWriter, ThreeBytesOfEightBitMonoMakeASixtyByteFile) {
  test::TempDir dir;
  const WaveFormat f = makePcmFormat(8000, 1, 8);
  const Bytes file = writeWaveFile(dir.file("f.wav"), f, {0x10, 0x80, 0xF0});
  Bytes expected = {'R', 'I', 'F', 'F'};
  // 60 bytes in all, less the 8 of the RIFF id and size; the pad byte counts here, but not in the
  // data size of 3.
  test::putLe32(expected, 52);
  for (char c : std::string("WAVEfmt ")) expected.push_back(static_cast<uint8_t>(c));
  test::putLe32(expected, 16);
  const Bytes fmt = test::fmtPayload(f);
  expected.insert(expected.end(), fmt.begin(), fmt.end());
  for (char c : std::string("fact")) expected.push_back(static_cast<uint8_t>(c));
  test::putLe32(expected, 4);
  test::putLe32(expected, 3);
  for (char c : std::string("data")) expected.push_back(static_cast<uint8_t>(c));
  test::putLe32(expected, 3);
  expected.insert(expected.end(), {0x10, 0x80, 0xF0, 0x00});
  EXPECT_EQ(file, expected);
}

TEST(WaveWriter, TenBytesOfStereo16GiveTwoFramesAndNoPad) {
  test::TempDir dir;
  const Bytes file = writeWaveFile(dir.file("f.wav"), makePcmFormat(44100, 2, 16), test::patternBytes(10));
  // 56 header bytes and 10 of data. Offsets 4, 44 and 52 hold the RIFF size, the frame count (10 /
  // 4 = 2) and the data size.
  ASSERT_EQ(file.size(), 66u);
  EXPECT_EQ(loadLe32(&file[4]), 58u);
  EXPECT_EQ(loadLe32(&file[44]), 2u);
  EXPECT_EQ(loadLe32(&file[52]), 10u);
}

TEST(WaveWriter, RoundTripsThroughTheReader) {
  test::TempDir dir;
  const WaveFormat f = makePcmFormat(22050, 2, 16);
  const Bytes data = test::patternBytes(3 * BufferedFile::kBufferSize + 1000);
  WaveWriter w;
  ASSERT_EQ(createWave(w, dir.file("f.wav"), f), 0);
  beginWaveData(w);
  size_t at = 0;
  // Pieces of 1, 4, 13, 40 bytes and so on, the last cut to what is left, so that writes meet
  // buffer boundaries at uneven offsets.
  for (int32_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
    const int32_t n = std::min<int32_t>(piece, static_cast<int32_t>(data.size() - at));
    ASSERT_EQ(writeWave(w, data.data() + at, n), n);
    at += static_cast<size_t>(n);
  }
  ASSERT_EQ(finishWave(w, static_cast<uint32_t>(data.size() / 4)), 0);
  EXPECT_FALSE(w.file) << "finishWave closes the file";

  WaveReader r;
  ASSERT_EQ(openWave(dir.file("f.wav"), r), 0);
  EXPECT_EQ(r.format->samplesPerSec, 22050u);
  EXPECT_EQ(r.format->avgBytesPerSec, 88200u);
  ASSERT_EQ(seekWaveData(r), 0);
  Bytes back(data.size());
  int32_t n = 0;
  ASSERT_EQ(readWave(r, static_cast<int32_t>(back.size()), back.data(), &n), 0);
  EXPECT_EQ(back, data);
  closeWave(r);
}

// What an interrupted recording leaves on disk: the header with sizes 0 and
// the placeholder frame count.
TEST(WaveWriter, UntilFinishedTheSizesAreZeroAndTheCountIsThePlaceholder) {
  test::TempDir dir;
  WaveWriter w;
  ASSERT_EQ(createWave(w, dir.file("f.wav"), makePcmFormat(44100, 2, 16)), 0);
  beginWaveData(w);
  // Two buffers' worth forces the header out to disk while the writer is still open; with less, it
  // might still be waiting in memory.
  const Bytes data = test::patternBytes(2 * BufferedFile::kBufferSize);
  ASSERT_EQ(writeWave(w, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  const Bytes onDisk = test::readFile(dir.file("f.wav"));
  ASSERT_GE(onDisk.size(), 56u);
  EXPECT_EQ(loadLe32(&onDisk[4]), 0u);
  EXPECT_EQ(loadLe32(&onDisk[44]), 0xFFFFFFFFu);
  EXPECT_EQ(loadLe32(&onDisk[52]), 0u);
  EXPECT_EQ(finishWave(w, 0), 0);
}

TEST(WaveWriter, FailuresAreReported) {
  test::TempDir dir;
  WaveWriter missing;
  EXPECT_EQ(createWave(missing, dir.file("no/such/folder.wav"), makePcmFormat(44100, 2, 16)), WAVE_ERR_WRITE);
  EXPECT_EQ(finishWave(missing, 0), 0) << "nothing open, nothing to finish";

  // A disk that fills part-way: the short write is seen, and finishing fails.
  test::FileSizeLimit limit(200000);
  WaveWriter w;
  ASSERT_EQ(createWave(w, dir.file("f.wav"), makePcmFormat(44100, 2, 16)), 0);
  beginWaveData(w);
  const Bytes data = test::patternBytes(400000);
  // The count returned falls short of the 400000 asked for; finishWave then reports the failure
  // too, and systemError keeps the cause, EFBIG for a file past its size limit.
  EXPECT_LT(writeWave(w, data.data(), static_cast<int32_t>(data.size())), 400000);
  EXPECT_NE(finishWave(w, 0), 0);
  EXPECT_EQ(w.systemError, EFBIG);
}

}  // namespace
}  // namespace quellix
