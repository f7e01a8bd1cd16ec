/*
 * Drives the virtual sound system through its public calls and compares what comes back with bytes
 * worked out by hand or read from disk. Most tests build options with the fast clock, open streams
 * through the checking helpers, move bytes, and then look at the recorded buffer or the output
 * WAVE file. An input stream takes its samples from a looped file if a path is given and from a
 * generated tone otherwise. Streams of one system share its output file and its fault count, so
 * the order in which a test opens and writes them is part of what it checks.
 */
#include "platform/virtual_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include "platform/little_endian.h"
#include "platform/wave_device.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;
using test::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A frame is 4 bytes, so the 400-byte writes used below are 100 frames each.
const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);

// Leaves everyFormat at its default, under which the devices take only 8 and 16-bit PCM. With no
// input path, input streams record the tone.
VirtualSoundOptions fastOptions(std::string output = {}, std::string input = {}) {
  VirtualSoundOptions o;
  o.fastClock = true;
  o.outputPath = std::move(output);
  o.inputPath = std::move(input);
  return o;
}

// A failed open is recorded but does not end the test, and the result is then null. Callers
// therefore need ASSERT_TRUE on it before they use the stream.
std::unique_ptr<OutputStream> openOutput(SoundSystem& sound, const WaveFormat& f) {
  std::unique_ptr<OutputStream> s;
  EXPECT_EQ(sound.openOutputStream(0, f, &s), DEVICE_OK);
  EXPECT_TRUE(s);
  return s;
}

// The stream comes back open but not started. Several tests read from it directly, which works
// under the fast clock.
std::unique_ptr<InputStream> openInput(SoundSystem& sound, const WaveFormat& f) {
  std::unique_ptr<InputStream> s;
  EXPECT_EQ(sound.openInputStream(0, f, &s), DEVICE_OK);
  EXPECT_TRUE(s);
  return s;
}

// The fill of 0x5A is neither 8-bit silence (0x80) nor 16-bit silence (0), so bytes that a
// successful read left untouched show up in the comparison with silence.
Bytes record(InputStream& s, size_t bytes) {
  Bytes b(bytes, 0x5A);
  EXPECT_EQ(s.read(b.data(), static_cast<uint32_t>(bytes)), DEVICE_OK);
  return b;
}

// ---------------------------------------------------------------- devices

TEST(VirtualDevices, OneOutputAndOneInputNamedByIndexZeroOrTheMapper) {
  auto sound = openVirtualSoundSystem(fastOptions());
  EXPECT_EQ(sound->outputDeviceCount(), 1u);
  EXPECT_EQ(sound->inputDeviceCount(), 1u);
  for (uint32_t id : {0u, kWaveMapper}) {
    std::string name;
    EXPECT_EQ(sound->outputDeviceName(id, &name), DEVICE_OK);
    EXPECT_EQ(name, "Virtual Output");
    EXPECT_EQ(sound->inputDeviceName(id, &name), DEVICE_OK);
    EXPECT_EQ(name, "Virtual Input");
    std::unique_ptr<OutputStream> out;
    std::unique_ptr<InputStream> in;
    EXPECT_EQ(sound->openOutputStream(id, kStereo16, &out), DEVICE_OK);
    EXPECT_EQ(sound->openInputStream(id, kStereo16, &in), DEVICE_OK);
  }
  // Index 1 is the first past the single device, and kWaveMapper - 1 shows that only the exact
  // mapper value stands for it, not large numbers in general.
  for (uint32_t id : {1u, 2u, kWaveMapper - 1}) {
    // The preset text shows that a lookup with a bad index leaves the caller's string alone.
    std::string name = "unchanged";
    std::unique_ptr<OutputStream> out;
    std::unique_ptr<InputStream> in;
    EXPECT_EQ(sound->outputDeviceName(id, &name), DEVICE_BAD_ID) << id;
    EXPECT_EQ(sound->inputDeviceName(id, &name), DEVICE_BAD_ID) << id;
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(sound->queryOutputFormat(id, kStereo16), DEVICE_BAD_ID) << id;
    EXPECT_EQ(sound->queryInputFormat(id, kStereo16), DEVICE_BAD_ID) << id;
    EXPECT_EQ(sound->openOutputStream(id, kStereo16, &out), DEVICE_BAD_ID) << id;
    EXPECT_EQ(sound->openInputStream(id, kStereo16, &in), DEVICE_BAD_ID) << id;
    EXPECT_FALSE(out);
    EXPECT_FALSE(in);
  }
}

// The unnamed namespace keeps this type apart from the FormatCase of
// virtual_every_format_test.cpp, which has other members. The name is a std::string because the
// loop below builds names at run time.
struct FormatCase {
  std::string name;
  WaveFormat format;
  int expected;
};

// Edits its own copy, so one base format can serve many cases. This is how the tests make formats
// whose fields contradict each other.
WaveFormat edited(WaveFormat f, const std::function<void(WaveFormat&)>& edit) {
  edit(f);
  return f;
}

TEST(VirtualDevices, TakeEveryPcmFormatInRangeAndRefuseTheRest) {
  std::vector<FormatCase> cases;
  // Five rates, two channel counts and two depths make 20 formats, all of which have to be
  // accepted.
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u}) {
    for (uint16_t channels : {1, 2}) {
      for (uint16_t bits : {8, 16}) {
        cases.push_back({"recording format " + std::to_string(rate) + "/" +
                             std::to_string(channels) + "/" + std::to_string(bits),
                         makePcmFormat(rate, channels, bits), DEVICE_OK});
      }
    }
  }
  // Its block is 2 * 16 / 8 = 4 bytes, so the cases below that set 2 or 8 contradict the channels
  // and depth and have to be refused, although every other field is valid.
  const WaveFormat base = makePcmFormat(44100, 2, 16);
  const std::vector<FormatCase> edges = {
      {"lowest rate", makePcmFormat(1000, 1, 8), DEVICE_OK},
      {"highest rate", makePcmFormat(192000, 2, 16), DEVICE_OK},
      {"odd rate of a file", makePcmFormat(37800, 2, 16), DEVICE_OK},
      {"rate too low", makePcmFormat(999, 1, 8), DEVICE_BAD_FORMAT},
      {"rate too high", makePcmFormat(192001, 2, 16), DEVICE_BAD_FORMAT},
      {"rate zero", makePcmFormat(0, 2, 16), DEVICE_BAD_FORMAT},
      {"24 bits", makePcmFormat(44100, 2, 24), DEVICE_BAD_FORMAT},
      {"no channels", makePcmFormat(44100, 0, 16), DEVICE_BAD_FORMAT},
      {"three channels", makePcmFormat(44100, 3, 16), DEVICE_BAD_FORMAT},
      {"float tag", edited(makePcmFormat(44100, 2, 32), [](WaveFormat& f) { f.formatTag = 3; }),
       DEVICE_BAD_FORMAT},
      {"tag zero", edited(base, [](WaveFormat& f) { f.formatTag = 0; }), DEVICE_BAD_FORMAT},
      {"block too short", edited(base, [](WaveFormat& f) { f.blockAlign = 2; }), DEVICE_BAD_FORMAT},
      {"block too long", edited(base, [](WaveFormat& f) { f.blockAlign = 8; }), DEVICE_BAD_FORMAT},
  };
  cases.insert(cases.end(), edges.begin(), edges.end());

  TempDir dir;
  // With an output path, each accepted open also has to create or reuse the file, so success here
  // covers more than the check of the format.
  auto sound = openVirtualSoundSystem(fastOptions(dir.file("out.wav")));
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t id : {0u, kWaveMapper}) {
      EXPECT_EQ(sound->queryOutputFormat(id, c.format), c.expected);
      EXPECT_EQ(sound->queryInputFormat(id, c.format), c.expected);
      std::unique_ptr<OutputStream> out;
      std::unique_ptr<InputStream> in;
      EXPECT_EQ(sound->openOutputStream(id, c.format, &out), c.expected);
      EXPECT_EQ(sound->openInputStream(id, c.format, &in), c.expected);
      // A refused open has to leave the pointer null, for output and input alike.
      EXPECT_EQ(out != nullptr, c.expected == DEVICE_OK);
      EXPECT_EQ(in != nullptr, c.expected == DEVICE_OK);
    }
  }
}

// ---------------------------------------------------------------- output file

// Checks that `path` is a canonical PCM WAVE of `f` holding exactly `data`.
void expectWave(const std::string& path, const WaveFormat& f, const Bytes& data) {
  const Bytes file = test::readFile(path);
  // RIFF chunks start at even offsets, so odd data is followed by one byte that the data size
  // leaves out. For 101 bytes the file has 44 + 101 + 1 = 146 bytes and the data size stays 101.
  const size_t pad = data.size() & 1;
  // A wrong size has to end the helper here, since the lines below index into the header without
  // further checks. The ASSERT returns from this function only, and the calling test goes on.
  ASSERT_EQ(file.size(), 44 + data.size() + pad);
  const uint8_t* h = file.data();
  EXPECT_EQ(loadLe32(h), fourCC("RIFF"));
  // The RIFF size counts all that follows its own 8 bytes, the pad byte included: 138 for a file
  // of 146 bytes.
  EXPECT_EQ(loadLe32(h + 4), file.size() - 8) << "RIFF size";
  EXPECT_EQ(loadLe32(h + 8), fourCC("WAVE"));
  EXPECT_EQ(loadLe32(h + 12), fourCC("fmt "));
  EXPECT_EQ(loadLe32(h + 16), 16u);
  EXPECT_EQ(loadLe16(h + 20), WAVE_FORMAT_PCM);
  EXPECT_EQ(loadLe16(h + 22), uint16_t{f.channels});
  EXPECT_EQ(loadLe32(h + 24), uint32_t{f.samplesPerSec});
  EXPECT_EQ(loadLe32(h + 28), uint32_t{f.avgBytesPerSec});
  EXPECT_EQ(loadLe16(h + 32), uint16_t{f.blockAlign});
  EXPECT_EQ(loadLe16(h + 34), uint16_t{f.bitsPerSample});
  EXPECT_EQ(loadLe32(h + 36), fourCC("data"));
  EXPECT_EQ(loadLe32(h + 40), data.size()) << "data size";
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 44)) << "data bytes";
  if (pad) {
    EXPECT_EQ(file.back(), 0) << "pad byte";
  }
}

struct OutputCase {
  std::string name;
  WaveFormat format;
  std::vector<size_t> writes;  // bytes of each write
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class VirtualOutputFile : public testing::TestWithParam<OutputCase> {};

TEST_P(VirtualOutputFile, HoldsExactlyTheBytesWrittenAndIsValidAfterEveryWrite) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("out.wav");
  auto sound = openVirtualSoundSystem(fastOptions(path));
  auto out = openOutput(*sound, c.format);
  ASSERT_TRUE(out);
  // Opening alone already writes a complete header with a data size of zero, before start() and
  // before the first write.
  expectWave(path, c.format, {});
  ASSERT_EQ(out->start(), DEVICE_OK);
  Bytes played;
  uint32_t seed = 1;
  for (size_t n : c.writes) {
    const Bytes piece = test::patternBytes(n, seed++);
    ASSERT_EQ(out->write(piece.data(), static_cast<uint32_t>(n)), DEVICE_OK);
    // Under the fast clock nothing stays queued, so the stream is drained as soon as write()
    // returns, also after the write of zero bytes.
    EXPECT_TRUE(out->drained());
    played.insert(played.end(), piece.begin(), piece.end());
    SCOPED_TRACE("after " + std::to_string(played.size()) + " bytes");
    // The stream is still open here, so the sizes in the header have to be brought up to date by
    // each write and cannot wait for the close.
    expectWave(path, c.format, played);
  }
  out->stop();
  out.reset();
  // Neither stop() nor closing the stream may change the file any more.
  expectWave(path, c.format, played);
}

// The odd sizes add up to 3, 4, 5, 10 and 12 bytes. After 3 the file has 44 + 3 + 1 = 48 bytes,
// and after 4 it has 48 again, because the new byte took the place of the pad byte.
INSTANTIATE_TEST_SUITE_P(
    Virtual, VirtualOutputFile,
    testing::Values(OutputCase{"stereo 16", kStereo16, {4096, 4, 1024, 0, 8}},
                    // Odd sizes: the data chunk gets a pad byte that the next
                    // write overwrites.
                    OutputCase{"mono 8 odd sizes", makePcmFormat(8000, 1, 8), {3, 1, 1, 5, 2}}),
    test::ByName{});

TEST(VirtualOutputFiles, AppendAcrossStreamsOfOneFormatAndStartAnewInAnother) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  test::writeFile(path, test::patternBytes(500, 9));  // replaced by the first stream
  const WaveFormat mono8 = makePcmFormat(22050, 1, 8);
  const Bytes a = test::patternBytes(400, 1), b = test::patternBytes(300, 2),
              c = test::patternBytes(101, 3), d = test::patternBytes(8, 4);

  auto sound = openVirtualSoundSystem(fastOptions(path));
  auto first = openOutput(*sound, kStereo16);
  ASSERT_TRUE(first);
  expectWave(path, kStereo16, {});
  // The write succeeds without a start(), and its bytes reach the file all the same.
  ASSERT_EQ(first->write(a.data(), 400), DEVICE_OK);
  first->stop();
  first.reset();

  auto second = openOutput(*sound, kStereo16);
  ASSERT_TRUE(second);
  // The first stream is closed by now, yet the file carries on, since it belongs to the sound
  // system and not to one stream: 400 + 300 bytes in a single data chunk.
  ASSERT_EQ(second->write(b.data(), 300), DEVICE_OK);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  expectWave(path, kStereo16, both);

  // Another format starts the file anew; the stream still open in the old
  // format then writes into nothing.
  auto third = openOutput(*sound, mono8);
  ASSERT_TRUE(third);
  expectWave(path, mono8, {});
  ASSERT_EQ(third->write(c.data(), 101), DEVICE_OK);
  // The stream in the old format still gets DEVICE_OK, so its owner notices nothing, while the
  // file has to keep the 101 bytes of the third stream alone.
  ASSERT_EQ(second->write(d.data(), 8), DEVICE_OK);
  expectWave(path, mono8, c);

  // Another sound system starts its own file.
  auto other = openVirtualSoundSystem(fastOptions(path));
  // Same path and same format as the third stream, but what counts is the system: a new one does
  // not append to a file that another has begun.
  auto fourth = openOutput(*other, mono8);
  ASSERT_TRUE(fourth);
  expectWave(path, mono8, {});
}

TEST(VirtualOutputFiles, AFileThatCannotBeCreatedIsADeviceError) {
  TempDir dir;
  // The directory is not there, so the file cannot be created. The error has to come from the
  // open, not from the first write.
  auto sound = openVirtualSoundSystem(fastOptions(dir.file("missing/out.wav")));
  std::unique_ptr<OutputStream> out;
  EXPECT_EQ(sound->openOutputStream(0, kStereo16, &out), DEVICE_ERROR);
  EXPECT_FALSE(out);
}

TEST(VirtualOutputFiles, AFailedWriteIsADeviceFailureAndTheFileStaysValid) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  auto sound = openVirtualSoundSystem(fastOptions(path));
  auto out = openOutput(*sound, kStereo16);
  ASSERT_TRUE(out);
  const Bytes a = test::patternBytes(400, 1);
  {
    // Room for the header and 600 data bytes. The first write ends at 444 bytes, while the second
    // would need 844 and hits the limit partway.
    test::FileSizeLimit limit(44 + 600);
    ASSERT_EQ(out->write(a.data(), 400), DEVICE_OK);
    EXPECT_EQ(out->write(a.data(), 400), DEVICE_FAILED);
  }
  // Even if some of the second write fitted below the limit, the file has to show the first 400
  // bytes and matching sizes.
  expectWave(path, kStereo16, a);
}

// ---------------------------------------------------------------- input file

TEST(VirtualInputFile, RecordsTheDataChunkLoopedEndToStart) {
  TempDir dir;
  // The chunks placed before the data push it past the usual offset of 44, so the reader has to
  // walk from chunk to chunk to find it.
  const std::string path = dir.file("in.wav");
  const Bytes data = test::patternBytes(1000);  // 250 frames
  // A chunk before the format and one between it and the data.
  test::writeFile(path, test::riffWave({test::chunk("LIST", test::patternBytes(13, 7)),
                                        test::chunk("fmt ", test::fmtPayload(kStereo16)),
                                        test::chunk("fact", Bytes(4, 0)),
                                        test::chunk("data", data)}));
  auto sound = openVirtualSoundSystem(fastOptions({}, path));
  auto in = openInput(*sound, kStereo16);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->start(), DEVICE_OK);
  Bytes got;
  // Longer than the file, then pieces across the loop point, a restart, and
  // exactly the file's length from an odd place.
  for (size_t frames : {300, 130, 77, 0, 250, 1}) {
    // A zero in the list stands for a restart. The position in the file has to survive stop() and
    // start(), as the comparison below runs over all pieces as one sequence.
    if (frames == 0) {
      in->stop();
      ASSERT_EQ(in->start(), DEVICE_OK);
      continue;
    }
    const Bytes piece = record(*in, frames * 4);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  // 300 + 130 + 77 + 250 + 1 = 758 frames. After the restart the stream stands at frame 507 % 250
  // = 7, so the read of 250 frames wraps once and ends at 7 again.
  ASSERT_EQ(got.size(), 758u * 4);
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], data[i % data.size()]) << "byte " << i;
  }
}

// The test reads exactly as many bytes as are expected, which may be more than the file yields in
// one pass. Such a case also covers the loop.
struct ConversionCase {
  std::string name;
  WaveFormat file;
  Bytes fileData;
  WaveFormat stream;
  Bytes expected;  // the first bytes recorded
};

Bytes le16(std::initializer_list<int> samples) {
  Bytes b;
  // Going through int16_t and then uint16_t keeps the two's complement bits, so -3 is stored as
  // the bytes FD FF.
  for (int s : samples) test::putLe16(b, static_cast<uint16_t>(static_cast<int16_t>(s)));
  return b;
}

// Every 8-bit value and its 16-bit sample.
ConversionCase every8BitValue() {
  ConversionCase c{"every 8-bit value to 16", makePcmFormat(8000, 1, 8), {},
                   makePcmFormat(8000, 1, 16), {}};
  for (int u = 0; u < 256; ++u) {
    c.fileData.push_back(static_cast<uint8_t>(u));
    // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512, so positive full scale is not quite reached.
    test::putLe16(c.expected, static_cast<uint16_t>(static_cast<int16_t>((u - 128) * 256)));
  }
  return c;
}

// Every 16-bit sample and its 8-bit value: the top byte, offset by 128.
ConversionCase every16BitValue() {
  ConversionCase c{"every 16-bit value to 8", makePcmFormat(8000, 1, 16), {},
                   makePcmFormat(8000, 1, 8), {}};
  for (int s = -32768; s < 32768; ++s) {
    test::putLe16(c.fileData, static_cast<uint16_t>(static_cast<int16_t>(s)));
    // The shift rounds down, also below zero: -1 gives -1 + 128 = 127, 255 gives 128, and the ends
    // -32768 and 32767 give 0 and 255.
    c.expected.push_back(static_cast<uint8_t>((s >> 8) + 128));
  }
  return c;
}

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class VirtualInputConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(VirtualInputConversion, RecordsTheFileInTheStreamsFormat) {
  const ConversionCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("in.wav");
  test::writeFile(path, test::pcmWave(c.file, c.fileData));
  auto sound = openVirtualSoundSystem(fastOptions({}, path));
  auto in = openInput(*sound, c.stream);
  ASSERT_TRUE(in);
  // One comparison of whole buffers covers channels, depth, rate and looping together, since the
  // conversion may change them all at once.
  EXPECT_EQ(record(*in, c.expected.size()), c.expected);
}

// Rounding down matters for negative sums: -3 and 0 average to -1.5 and give -2, and -32768 with
// -32767 gives -32768. The sum of two samples can exceed 16 bits, as 32767 + 32767 does, and still
// has to average to 32767.
INSTANTIATE_TEST_SUITE_P(
    Virtual, VirtualInputConversion,
    testing::Values(
        // The mean of the two, rounded down.
        ConversionCase{"stereo 16 to mono 16", makePcmFormat(44100, 2, 16),
                       le16({100, 301, -3, 0, 32767, 32767, -32768, -32767, -32768, 32767}),
                       makePcmFormat(44100, 1, 16), le16({200, -2, 32767, -32768, -1, 200})},
        ConversionCase{"mono 8 to stereo 16", makePcmFormat(44100, 1, 8), {0x00, 0x80, 0xFF, 0x81},
                       makePcmFormat(44100, 2, 16),
                       le16({-32768, -32768, 0, 0, 32512, 32512, 256, 256, -32768, -32768})},
        ConversionCase{"stereo 8 to mono 8", makePcmFormat(11025, 2, 8), {0x00, 0xFF, 0x80, 0x81},
                       makePcmFormat(11025, 1, 8), {0x7F, 0x80, 0x7F}},
        ConversionCase{"stereo 16 to stereo 8", makePcmFormat(48000, 2, 16),
                       le16({-32768, 32767, 255, 256}), makePcmFormat(48000, 2, 8),
                       {0x00, 0xFF, 0x80, 0x81, 0x00, 0xFF}},
        // Each frame twice, and the loop joins at the file's end.
        ConversionCase{"22050 to 44100 nearest", makePcmFormat(22050, 1, 16), le16({1, 2, 3}),
                       makePcmFormat(44100, 1, 16), le16({1, 1, 2, 2, 3, 3, 1, 1, 2})},
        // Every other frame, through the loop: 0, 2, 4, 6 % 5, 8 % 5.
        ConversionCase{"44100 to 22050 nearest", makePcmFormat(44100, 1, 16),
                       le16({10, 11, 12, 13, 14}), makePcmFormat(22050, 1, 16),
                       le16({10, 12, 14, 11, 13, 10})},
        // floor(n * 8000 / 11025) for n = 0..7 is 0 0 1 2 2 3 4 5.
        ConversionCase{"8000 stereo 8 to 11025 mono 16", makePcmFormat(8000, 2, 8),
                       {0x80, 0x80, 0x90, 0x90, 0xA0, 0xA0, 0xB0, 0xB0, 0xC0, 0xC0, 0xD0, 0xD0},
                       makePcmFormat(11025, 1, 16),
                       le16({0, 0, 0x1000, 0x2000, 0x2000, 0x3000, 0x4000, 0x5000})},
        ConversionCase{"same format is the bytes as they are", kStereo16, test::patternBytes(64),
                       kStereo16, test::patternBytes(64)},
        every8BitValue(), every16BitValue()),
    test::ByName{});

TEST(VirtualInputFile, AnEmptyDataChunkRecordsSilence) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  test::writeFile(path, test::pcmWave(kStereo16, {}));
  auto sound = openVirtualSoundSystem(fastOptions({}, path));
  for (uint16_t bits : {8, 16}) {
    auto in = openInput(*sound, makePcmFormat(22050, 2, bits));
    ASSERT_TRUE(in);
    // Silence is the middle of the range, 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
    // With no frame to loop over, the stream has to fill the buffer itself.
    EXPECT_EQ(record(*in, 64), Bytes(64, bits == 8 ? 0x80 : 0)) << bits;
  }
}

struct BadFileCase {
  std::string name;
  std::optional<Bytes> file;  // none: no file at all
};

TEST(VirtualInputFile, RefusesAFileItCannotRecordFrom) {
  const Bytes data = test::patternBytes(64);
  // Edits the format in the header and keeps the same 64 data bytes, so the format is what decides
  // in these cases.
  const auto withFormat = [&](const std::function<void(WaveFormat&)>& edit) {
    return test::pcmWave(edited(kStereo16, edit), data);
  };
  const std::vector<BadFileCase> cases = {
      {"missing", std::nullopt},
      {"empty", Bytes{}},
      {"not RIFF", test::patternBytes(100)},
      {"RIFF but not WAVE",
       test::chunk("RIFF", Bytes{'A', 'V', 'I', ' ', 'd', 'a', 't', 'a', 0, 0, 0, 0})},
      {"no format chunk", test::riffWave({test::chunk("data", data)})},
      {"short format chunk",
       test::riffWave({test::chunk("fmt ", Bytes(14, 1)), test::chunk("data", data)})},
      {"no data chunk", test::riffWave({test::chunk("fmt ", test::fmtPayload(kStereo16))})},
      {"float", withFormat([](WaveFormat& f) {
         // The assignment replaces the whole format, so the tag has to be set after it.
         f = makePcmFormat(44100, 2, 32);
         f.formatTag = 3;
       })},
      {"24 bits", withFormat([](WaveFormat& f) { f = makePcmFormat(44100, 2, 24); })},
      {"3 channels", withFormat([](WaveFormat& f) { f = makePcmFormat(44100, 3, 16); })},
      {"wrong block", withFormat([](WaveFormat& f) { f.blockAlign = 2; })},
      {"rate zero", withFormat([](WaveFormat& f) { f.samplesPerSec = 0; })},
  };
  TempDir dir;
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a file name of its own, so the missing file cannot be mistaken for one that an
    // earlier case left behind.
    const std::string path = dir.file(test::identifier(c.name) + ".wav");
    // No value means that no file is written at all, whereas an empty value creates a file of zero
    // bytes. Both have to be refused.
    if (c.file) test::writeFile(path, *c.file);
    auto sound = openVirtualSoundSystem(fastOptions({}, path));
    std::unique_ptr<InputStream> in;
    // The requested stream format is a valid one, so the code is DEVICE_ERROR and not
    // DEVICE_BAD_FORMAT: the fault lies with the file. It is found at the open, before anything is
    // read.
    EXPECT_EQ(sound->openInputStream(0, kStereo16, &in), DEVICE_ERROR);
    EXPECT_FALSE(in);
  }
}

// ---------------------------------------------------------------- tone

struct ToneCase {
  std::string name;
  WaveFormat format;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class VirtualTone : public testing::TestWithParam<ToneCase> {};

// Samples of channel `c` as signed values around zero.
std::vector<int> channel(const Bytes& b, const WaveFormat& f, int c) {
  std::vector<int> v;
  // Starts at the channel's first byte and goes on block by block: channel 1 of 16-bit stereo is
  // at bytes 2, 6, 10 and so on.
  for (size_t at = static_cast<size_t>(c) * (f.bitsPerSample / 8); at < b.size();
       at += f.blockAlign) {
    // 8-bit samples lose their offset of 128, so that both depths swing around zero and can be
    // checked by the same code.
    v.push_back(f.bitsPerSample == 8 ? b[at] - 128
                                     : static_cast<int16_t>(loadLe16(b.data() + at)));
  }
  return v;
}

TEST_P(VirtualTone, IsA1kHzSineAtATenthOfFullScaleOnEveryChannel) {
  const WaveFormat& f = GetParam().format;
  auto sound = openVirtualSoundSystem(fastOptions());
  auto in = openInput(*sound, f);
  ASSERT_TRUE(in);
  // One second and a frame.
  const Bytes b = record(*in, size_t{f.samplesPerSec + 1} * f.blockAlign);
  const std::vector<int> left = channel(b, f, 0);
  if (f.channels == 2) {
    EXPECT_EQ(channel(b, f, 1), left);
  }

  // A tenth of 127 is 12.7 and a tenth of 32767 is 3276.7, both rounded up to the next whole
  // sample value.
  const int amplitude = f.bitsPerSample == 8 ? 13 : 3277;
  const auto [lo, hi] = std::minmax_element(left.begin(), left.end());
  EXPECT_LE(*hi, amplitude);
  // At rates that are no multiple of 1000 the samples may miss the exact crest, so the peak may
  // fall short by one percent and one step: 3244 is enough for 16 bits and 12 for 8 bits.
  EXPECT_GE(*hi, amplitude - amplitude / 100 - 1);
  EXPECT_GE(*lo, -amplitude);
  EXPECT_LE(*lo, -(amplitude - amplitude / 100 - 1));
  EXPECT_EQ(left[0], 0) << "starts at phase 0";

  // Rising zero crossings: one per cycle, a thousandth of the rate apart.
  std::vector<size_t> rising;
  for (size_t n = 1; n < left.size(); ++n) {
    // A sample of exactly zero counts as already risen, so a crossing that lands on a sample is
    // counted once and not twice.
    if (left[n - 1] < 0 && left[n] >= 0) rising.push_back(n);
  }
  // The loop starts at 1, so the rise at frame 0 is not counted. The extra frame after the full
  // second brings in the one at frame samplesPerSec, which makes 1000 again.
  ASSERT_EQ(rising.size(), 1000u);
  const double period = f.samplesPerSec / 1000.0;
  for (size_t i = 1; i < rising.size(); ++i) {
    const double gap = static_cast<double>(rising[i] - rising[i - 1]);
    // Crossings fall on whole frames while the period need not: at 11025 Hz it is 11.025 frames,
    // so gaps of 11 and 12 are both right.
    ASSERT_LE(std::abs(gap - period), 1.0) << "crossing " << i;
  }
}

TEST_P(VirtualTone, RunsOnAcrossReadsAndRestarts) {
  const WaveFormat& f = GetParam().format;
  auto sound = openVirtualSoundSystem(fastOptions());
  auto whole = openInput(*sound, f);
  // Both streams come from one system and yet have to produce the same bytes, so each keeps a
  // phase of its own.
  auto pieces = openInput(*sound, f);
  ASSERT_TRUE(whole && pieces);
  const size_t frames = 3000;
  const Bytes expected = record(*whole, frames * f.blockAlign);
  Bytes got;
  ASSERT_EQ(pieces->start(), DEVICE_OK);
  for (size_t n : {1, 440, 999, 0, 1, 1559}) {
    // Zero again marks a restart, which must not reset the phase. The other counts add up to the
    // 3000 frames of the single read.
    if (n == 0) {
      pieces->stop();
      ASSERT_EQ(pieces->start(), DEVICE_OK);
      continue;
    }
    const Bytes piece = record(*pieces, n * f.blockAlign);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Virtual, VirtualTone,
                         testing::Values(ToneCase{"44100 mono 16", makePcmFormat(44100, 1, 16)},
                                         ToneCase{"48000 stereo 16", makePcmFormat(48000, 2, 16)},
                                         ToneCase{"11025 stereo 8", makePcmFormat(11025, 2, 8)},
                                         ToneCase{"8000 mono 8", makePcmFormat(8000, 1, 8)},
                                         ToneCase{"odd rate 7919", makePcmFormat(7919, 1, 16)}),
                         test::ByName{});

// ---------------------------------------------------------------- clock

// Moves `frames` through the stream in one call.
using Transfer = std::function<int(uint32_t frames)>;

// Members are destroyed in reverse order, so the streams go before the sound system that opened
// them. Keep the system declared first.
struct Streams {
  std::unique_ptr<SoundSystem> sound;
  std::unique_ptr<OutputStream> out;
  std::unique_ptr<InputStream> in;
  Bytes buffer;
};

Streams openBoth(bool fast, const WaveFormat& f, size_t maxFrames) {
  Streams s;
  VirtualSoundOptions o;
  o.fastClock = fast;
  s.sound = openVirtualSoundSystem(o);
  s.out = openOutput(*s.sound, f);
  s.in = openInput(*s.sound, f);
  // The buffer serves both directions. Callers must not move more than maxFrames at once, because
  // the stream calls get a bare pointer and a byte count.
  s.buffer.assign(maxFrames * f.blockAlign, 0);
  return s;
}

TEST(VirtualClock, TheRealTimeClockPacesWritesAndReadsAndARestartBeginsAnew) {
  const WaveFormat f = kStereo16;
  Streams s = openBoth(false, f, 4410);
  ASSERT_TRUE(s.out && s.in);
  struct Direction {
    const char* name;
    std::function<int()> start;
    std::function<void()> stop;
    Transfer move;
  };
  // The lambdas refer to s, so it has to outlive this list. They let both directions go through
  // the same steps below.
  const std::vector<Direction> directions = {
      {"output", [&] { return s.out->start(); }, [&] { s.out->stop(); },
       [&](uint32_t n) { return s.out->write(s.buffer.data(), n * f.blockAlign); }},
      {"input", [&] { return s.in->start(); }, [&] { s.in->stop(); },
       [&](uint32_t n) { return s.in->read(s.buffer.data(), n * f.blockAlign); }},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.name);
    // 100 ms of audio in one call and in two; lower bounds only, since the
    // machine is shared. After an idle pause, stop() and start() begin a new
    // schedule, so the frames are not counted as already due.
    for (int run = 0; run < 2; ++run) {
      // The time is taken before start(), so the measured span covers the whole schedule. 4410
      // frames at 44100 Hz last 100 ms, and the bound of 90 ms leaves some slack.
      const auto begin = Clock::now();
      ASSERT_EQ(d.start(), DEVICE_OK);
      if (run == 0) {
        ASSERT_EQ(d.move(4410), DEVICE_OK);
      } else {
        ASSERT_EQ(d.move(2205), DEVICE_OK);
        ASSERT_EQ(d.move(2205), DEVICE_OK);
      }
      EXPECT_GE(Clock::now() - begin, milliseconds(90)) << "run " << run;
      // The pause is longer than the next run's 100 ms of audio. If the old schedule lived on
      // through stop() and start(), those frames would all be overdue, the calls would return at
      // once and the bound would fail.
      std::this_thread::sleep_for(milliseconds(150));
      d.stop();
    }
  }
}

TEST(VirtualClock, TheFastClockDoesNotWaitForTheAudio) {
  // 100 s of audio each way. Paced, this takes 200 s; the bound only tells
  // "not paced" from "paced" and is no speed target.
  const WaveFormat f = makePcmFormat(8000, 1, 8);
  // At 8000 Hz, mono and 8 bits, a second is 8000 bytes, so each pass of the loop moves one second
  // in each direction.
  Streams s = openBoth(true, f, 8000);
  ASSERT_TRUE(s.out && s.in);
  const auto begin = Clock::now();
  ASSERT_EQ(s.out->start(), DEVICE_OK);
  ASSERT_EQ(s.in->start(), DEVICE_OK);
  for (int second = 0; second < 100; ++second) {
    ASSERT_EQ(s.out->write(s.buffer.data(), 8000), DEVICE_OK);
    ASSERT_EQ(s.in->read(s.buffer.data(), 8000), DEVICE_OK);
  }
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(100));
}

// ---------------------------------------------------------------- faults

struct FaultCase {
  const char* name;
  bool output;
  VirtualFault::Kind kind;
  int error;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class VirtualFaultStreams : public testing::TestWithParam<FaultCase> {};

// Two streams share the count: the buffer after the second breaks whichever
// stream moves it, for good; the other stream and later ones work on.
TEST_P(VirtualFaultStreams, BreakTheStreamThatMovesTheBufferAfterTheCount) {
  const FaultCase& c = GetParam();
  const WaveFormat f = makePcmFormat(8000, 1, 8);
  VirtualFaults faults;
  (c.output ? faults.output : faults.input) = {c.kind, 2};
  // A hanging stream holds its caller for this long, so a short limit keeps the hang cases quick
  // and gives the time check below a known bound.
  faults.stallLimit = milliseconds(100);
  auto sound = openVirtualSoundSystem(fastOptions(), faults);
  Bytes buffer(80, 0x80);
  // Exactly one of the two pointers is set, by open() below. start() and move() go by out, so the
  // same steps run for output and input faults.
  struct Stream {
    std::unique_ptr<OutputStream> out;
    std::unique_ptr<InputStream> in;
    int start() { return out ? out->start() : in->start(); }
    int move(Bytes& b, uint32_t bytes) { return out ? out->write(b.data(), bytes) : in->read(b.data(), bytes); }
  };
  auto open = [&] {
    Stream st;
    if (c.output) {
      st.out = openOutput(*sound, f);
    } else {
      st.in = openInput(*sound, f);
    }
    return st;
  };
  // The count of 2 is used up by one buffer of a and one of b. The empty move between them is not
  // counted, so the next buffer that a moves is the one that breaks it.
  Stream a = open();
  Stream b = open();
  ASSERT_EQ(a.start(), DEVICE_OK);
  ASSERT_EQ(b.start(), DEVICE_OK);
  EXPECT_EQ(a.move(buffer, 80), DEVICE_OK);
  EXPECT_EQ(a.move(buffer, 0), DEVICE_OK) << "no frames: not a buffer";
  EXPECT_EQ(b.move(buffer, 80), DEVICE_OK);
  const auto begin = Clock::now();
  EXPECT_EQ(a.move(buffer, 80), c.error);
  if (c.kind == VirtualFault::Kind::Hang) {
    EXPECT_GE(Clock::now() - begin, milliseconds(100)) << "it held the call for the stall limit";
  }
  EXPECT_EQ(a.move(buffer, 80), c.error);
  // The same empty move succeeded before the fault. Now the stream is broken and refuses even
  // that, and start() does not bring it back.
  EXPECT_EQ(a.move(buffer, 0), c.error);
  EXPECT_EQ(a.start(), c.error);
  // The fault strikes once: b moves the fourth buffer without error, although the count has long
  // been passed.
  EXPECT_EQ(b.move(buffer, 80), DEVICE_OK);
  Stream later = open();
  ASSERT_EQ(later.start(), DEVICE_OK);
  // Five buffers are more than the count of 2, so a stream opened later does not begin a new count
  // either.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(later.move(buffer, 80), DEVICE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VirtualFaultStreams,
    testing::Values(FaultCase{"OutputFails", true, VirtualFault::Kind::Fail, DEVICE_FAILED},
                    FaultCase{"OutputHangs", true, VirtualFault::Kind::Hang, DEVICE_NOT_RESPONDING},
                    FaultCase{"InputFails", false, VirtualFault::Kind::Fail, DEVICE_FAILED},
                    FaultCase{"InputHangs", false, VirtualFault::Kind::Hang, DEVICE_NOT_RESPONDING}),
    test::ByName{});

TEST(VirtualFaultStreams, AFailedWriteLeavesNothingInTheOutputFile) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  VirtualFaults faults;
  // One buffer goes through and the second fails.
  faults.output = {VirtualFault::Kind::Fail, 1};
  auto sound = openVirtualSoundSystem(fastOptions(path), faults);
  auto out = openOutput(*sound, kStereo16);
  ASSERT_TRUE(out);
  const Bytes a = test::patternBytes(400, 3);
  ASSERT_EQ(out->start(), DEVICE_OK);
  ASSERT_EQ(out->write(a.data(), 400), DEVICE_OK);
  EXPECT_EQ(out->write(a.data(), 400), DEVICE_FAILED);
  // The file has to hold the first 400 bytes with matching sizes. The write that failed adds
  // neither data nor length.
  expectWave(path, kStereo16, a);
}

TEST(VirtualFaultText, ParsesTheKindAndTheCount) {
  using K = VirtualFault::Kind;
  // Only a lower-case kind, a colon and plain digits to the end are accepted. Anything else gives
  // no fault and a count of 0, including a sign, a trailing letter, or a number too large for 64
  // bits, which must not wrap around to some other count.
  const struct {
    const char* text;
    K kind;
    uint64_t after;
  } cases[] = {{"fail:3", K::Fail, 3},      {"hang:0", K::Hang, 0},   {"fail:40000", K::Fail, 40000},
               {"", K::None, 0},            {"fail", K::None, 0},     {"fail:", K::None, 0},
               {"fail:x", K::None, 0},      {"fail:-1", K::None, 0},  {"fail:3s", K::None, 0},
               {"FAIL:3", K::None, 0},      {"boom:3", K::None, 0},   {":3", K::None, 0},
               {"hang:99999999999999999999", K::None, 0}};
  for (const auto& c : cases) {
    const VirtualFault f = parseVirtualFault(c.text);
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.after, c.after) << c.text;
  }
}

// ---------------------------------------------------------------- options

class VirtualOptionsEnvironment : public testing::Test {
 protected:
  // The order matters only in that saved_ uses the same indexes. A name added here is saved,
  // cleared and restored without further changes.
  static constexpr const char* kNames[] = {"QUELLIX_AUDIO_CLOCK", "QUELLIX_VIRTUAL_OUTPUT",
                                           "QUELLIX_VIRTUAL_INPUT", "QUELLIX_VIRTUAL_OUTPUT_FAULT",
                                           "QUELLIX_VIRTUAL_INPUT_FAULT"};
  // Clears the variables so that the tests begin from the defaults, whatever the environment of
  // the test run holds.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied because the pointer from getenv may no longer be valid once the
      // environment changes, as it does on the next line.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Puts back what SetUp() found, and tells a variable that was set to an empty text from one that
  // was not set at all. Later tests in the same process see the same environment as before.
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  // Entry i belongs to kNames[i], and no value means that the variable was not set.
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(VirtualOptionsEnvironment, ReadsTheClockAndBothFiles) {
  VirtualSoundOptions o = virtualSoundOptionsFromEnvironment();
  // With nothing set, the clock runs in real time and no file is used in either direction.
  EXPECT_FALSE(o.fastClock);
  EXPECT_EQ(o.outputPath, "");
  EXPECT_EQ(o.inputPath, "");

  ::setenv("QUELLIX_AUDIO_CLOCK", "fast", 1);
  ::setenv("QUELLIX_VIRTUAL_OUTPUT", "/tmp/out.wav", 1);
  ::setenv("QUELLIX_VIRTUAL_INPUT", "/tmp/in.wav", 1);
  o = virtualSoundOptionsFromEnvironment();
  EXPECT_TRUE(o.fastClock);
  EXPECT_EQ(o.outputPath, "/tmp/out.wav");
  EXPECT_EQ(o.inputPath, "/tmp/in.wav");

  // Only the exact lower-case word turns the fast clock on. Any other text keeps real time without
  // an error.
  for (const char* other : {"real", "FAST", ""}) {
    ::setenv("QUELLIX_AUDIO_CLOCK", other, 1);
    EXPECT_FALSE(virtualSoundOptionsFromEnvironment().fastClock) << other;
  }
}

TEST_F(VirtualOptionsEnvironment, ReadsTheFaultsOfBothDirections) {
  VirtualFaults f = virtualFaultsFromEnvironment();
  EXPECT_EQ(f.output.kind, VirtualFault::Kind::None);
  EXPECT_EQ(f.input.kind, VirtualFault::Kind::None);
  // The environment sets only the kind and the count of a fault, so the stall limit stays at the
  // default of the streams.
  EXPECT_EQ(f.stallLimit, kStreamStallLimit);
  ::setenv("QUELLIX_VIRTUAL_OUTPUT_FAULT", "hang:12", 1);
  ::setenv("QUELLIX_VIRTUAL_INPUT_FAULT", "fail:7", 1);
  f = virtualFaultsFromEnvironment();
  // Different kinds and counts in the two directions would reveal a mix-up of the two variables.
  EXPECT_EQ(f.output.kind, VirtualFault::Kind::Hang);
  EXPECT_EQ(f.output.after, 12u);
  EXPECT_EQ(f.input.kind, VirtualFault::Kind::Fail);
  EXPECT_EQ(f.input.after, 7u);
}

}  // namespace
}  // namespace quellix
