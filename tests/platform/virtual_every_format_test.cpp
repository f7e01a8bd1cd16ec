// The virtual devices told to take every format (QUELLIX_VIRTUAL_FORMATS=every):
// 24/32-bit and float streams in and out, judged by formats/, the output file
// in the stream's own format and the input converted to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "formats/byte_order.h"
#include "platform/little_endian.h"
#include "platform/virtual_sound.h"
#include "platform/wave_device.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

// Changes the tag of its own copy and nothing else, so a 32-bit PCM format given tag 3 keeps its
// depth and block size and describes float samples.
WaveFormat withTag(WaveFormat f, uint16_t tag) {
  f.formatTag = tag;
  return f;
}

// The fast clock spares these tests the wait for real audio time. Without an input path the input
// stream records the generated tone, which the level test below relies on.
VirtualSoundOptions everyFormat(std::string output = {}, std::string input = {}) {
  VirtualSoundOptions o;
  o.fastClock = true;
  o.outputPath = std::move(output);
  o.inputPath = std::move(input);
  o.everyFormat = true;
  return o;
}

struct FormatCase {
  const char* name;
  WaveFormat format;
  int expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class VirtualEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VirtualEveryFormat, BothDevicesJudgeTheFormatAlike) {
  const FormatCase& c = GetParam();
  auto sound = openVirtualSoundSystem(everyFormat());
  // A query and the matching open have to return the same code in each direction, so that a caller
  // can ask first and trust the answer.
  EXPECT_EQ(sound->queryOutputFormat(0, c.format), c.expected);
  EXPECT_EQ(sound->queryInputFormat(0, c.format), c.expected);
  std::unique_ptr<OutputStream> out;
  std::unique_ptr<InputStream> in;
  EXPECT_EQ(sound->openOutputStream(0, c.format, &out), c.expected);
  EXPECT_EQ(sound->openInputStream(0, c.format, &in), c.expected);
  EXPECT_EQ(out != nullptr, c.expected == DEVICE_OK);
}

// The refused cases each break one rule: float needs 32 or 64 bits, the tag has to be 1 or 3,
// there are at most two channels, and 192000 is the highest rate, so 192001 fails.
INSTANTIATE_TEST_SUITE_P(
    Formats, VirtualEveryFormat,
    ::testing::Values(FormatCase{"24-bit stereo", makePcmFormat(96000, 2, 24), DEVICE_OK},
                      FormatCase{"32-bit mono", makePcmFormat(44100, 1, 32), DEVICE_OK},
                      FormatCase{"float stereo", withTag(makePcmFormat(48000, 2, 32), 3), DEVICE_OK},
                      FormatCase{"double mono", withTag(makePcmFormat(48000, 1, 64), 3), DEVICE_OK},
                      FormatCase{"16-bit as before", makePcmFormat(44100, 2, 16), DEVICE_OK},
                      FormatCase{"16-bit float", withTag(makePcmFormat(44100, 2, 16), 3), DEVICE_BAD_FORMAT},
                      FormatCase{"EXTENSIBLE record", withTag(makePcmFormat(44100, 2, 24), 0xFFFE),
                                 DEVICE_BAD_FORMAT},
                      FormatCase{"three channels", makePcmFormat(44100, 3, 24), DEVICE_BAD_FORMAT},
                      FormatCase{"above 192 kHz", makePcmFormat(192001, 2, 24), DEVICE_BAD_FORMAT}),
    test::ByName());

TEST(VirtualEveryFormatFiles, TheOutputFileIsInTheStreamsFormat) {
  test::TempDir dir;
  auto sound = openVirtualSoundSystem(everyFormat(dir.file("out.wav")));
  const WaveFormat f = withTag(makePcmFormat(48000, 2, 32), 3);
  std::unique_ptr<OutputStream> out;
  ASSERT_EQ(sound->openOutputStream(0, f, &out), DEVICE_OK);
  ASSERT_EQ(out->start(), DEVICE_OK);
  const Bytes frames = test::patternBytes(800);
  ASSERT_EQ(out->write(frames.data(), 800), DEVICE_OK);
  const Bytes file = test::readFile(dir.file("out.wav"));
  // The header takes 44 bytes even for float, so the 800 bytes written, 100 frames of 8, follow it
  // directly and can be compared as they are.
  ASSERT_EQ(file.size(), 44u + 800u);
  EXPECT_EQ(loadLe16(&file[20]), 3) << "float: tag 3";
  EXPECT_EQ(loadLe16(&file[34]), 32);
  // The block is 2 channels * 4 bytes.
  EXPECT_EQ(loadLe16(&file[32]), 8);
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), file.begin() + 44));
}

TEST(VirtualEveryFormatFiles, A16BitInputFileRecordsInto24BitByItsValue) {
  test::TempDir dir;
  // Left +0.5, right -0.25 of full scale.
  Bytes data;
  test::putLe16(data, 0x4000);
  test::putLe16(data, static_cast<uint16_t>(-0x2000));
  test::writeFile(dir.file("in.wav"), test::pcmWave(makePcmFormat(48000, 2, 16), data));
  auto sound = openVirtualSoundSystem(everyFormat({}, dir.file("in.wav")));
  std::unique_ptr<InputStream> in;
  ASSERT_EQ(sound->openInputStream(0, makePcmFormat(48000, 2, 24), &in), DEVICE_OK);
  ASSERT_EQ(in->start(), DEVICE_OK);
  // Two frames of 6 bytes, while the file holds a single frame: the second one comes from looping
  // back to the start, so both have to carry the same pair of values.
  Bytes got(12);
  ASSERT_EQ(in->read(got.data(), 12), DEVICE_OK);
  for (int frame = 0; frame < 2; ++frame) {
    // Widening multiplies by 256: 0x4000 becomes 0x400000 and -0x2000 becomes -0x200000, the same
    // fractions of full scale as in the file.
    EXPECT_EQ(loadPcm24(&got[frame * 6]), 0x400000);
    EXPECT_EQ(loadPcm24(&got[frame * 6 + 3]), -0x200000);
  }
}

TEST(VirtualEveryFormatFiles, TheToneIsAtTheLevelOfThe16BitOne) {
  auto sound = openVirtualSoundSystem(everyFormat());
  std::unique_ptr<InputStream> in;
  ASSERT_EQ(sound->openInputStream(0, makePcmFormat(48000, 1, 24), &in), DEVICE_OK);
  ASSERT_EQ(in->start(), DEVICE_OK);
  Bytes got(48 * 3);  // one period of 1 kHz
  ASSERT_EQ(in->read(got.data(), static_cast<uint32_t>(got.size())), DEVICE_OK);
  int32_t peak = 0;
  // A quarter period is 12 frames at this rate, so a sample falls right on the crest and the
  // largest magnitude is the tone's amplitude itself.
  for (size_t i = 0; i < 48; ++i) peak = std::max(peak, std::abs(loadPcm24(&got[i * 3])));
  // 3276.7 / 32768 of full scale: 838835 in 24 bits.
  EXPECT_NEAR(peak, 838835, 2);
}

// The program's virtual devices take every format unless told "classic".
TEST(VirtualEveryFormatFiles, TheEnvironmentCanKeepThemClassic) {
  ::setenv("QUELLIX_VIRTUAL_FORMATS", "every", 1);
  EXPECT_TRUE(virtualSoundOptionsFromEnvironment().everyFormat);
  ::setenv("QUELLIX_VIRTUAL_FORMATS", "classic", 1);
  EXPECT_FALSE(virtualSoundOptionsFromEnvironment().everyFormat);
  ::unsetenv("QUELLIX_VIRTUAL_FORMATS");
  // The default read from the environment is every format, unlike a VirtualSoundOptions whose
  // everyFormat is never set, which refuses 24-bit formats in virtual_sound_test.cpp.
  EXPECT_TRUE(virtualSoundOptionsFromEnvironment().everyFormat);
}

}  // namespace
}  // namespace quellix
