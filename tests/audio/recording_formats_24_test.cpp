// The 24-bit recording formats: after the twenty 8/16-bit ones, listed where
// the input device takes them, decoded from their codes, and metered.
#include <gtest/gtest.h>

#include "audio/devices.h"
#include "audio/recorder.h"
#include "platform/sound_system.h"
#include "platform/virtual_sound.h"

namespace quellix {
namespace {

TEST(RecordingFormats24, FollowTheTwentyWhereTheInputTakesThem) {
  VirtualSoundOptions options;
  options.fastClock = true;
  options.everyFormat = true;
  auto sound = openVirtualSoundSystem(options);
  DeviceChoices choices;
  // The code spells out the format: the last two digits are the bits, the digit before them the
  // channels and the rest the rate in whole kHz. So 96224 is 96000 Hz, stereo, 24-bit, the entry
  // that has to end up selected at the end of the list.
  choices.formatCode = 96224;
  const SelectionList list = recordingFormatList(*sound, choices);
  ASSERT_EQ(list.items.size(), kFormatCodes.size() + kFormatCodes24.size());
  for (size_t i = 0; i < kFormatCodes.size(); ++i) EXPECT_EQ(list.items[i].data, kFormatCodes[i]) << i;
  for (size_t i = 0; i < kFormatCodes24.size(); ++i) {
    EXPECT_EQ(list.items[kFormatCodes.size() + i].data, kFormatCodes24[i]) << i;
  }
  EXPECT_EQ(list.items.back().text, "96000 Hz, 24-bit Stereo");
  EXPECT_EQ(list.selected, list.items.size() - 1);

  // An input of 8/16 bits only lists the twenty.
  auto classic = openVirtualSoundSystem(VirtualSoundOptions{true, "", "", false});
  EXPECT_EQ(recordingFormatList(*classic, choices).items.size(), kFormatCodes.size());
}

TEST(RecordingFormats24, CodesDecodeToTheirFormat) {
  struct Case {
    uint32_t code;
    uint32_t rate;
    uint16_t channels;
  };
  // The thousands are a shortened rate, not an exact one: 11 has to give 11025 and 44 has to give
  // 44100, so multiplying by 1000 is not enough.
  for (const Case& c : {Case{8124, 8000, 1}, Case{11224, 11025, 2}, Case{44224, 44100, 2}, Case{96124, 96000, 1}}) {
    WaveFormat f{};
    ASSERT_EQ(formatFromCode(c.code, &f), 1);
    EXPECT_EQ(f.formatTag, WAVE_FORMAT_PCM) << c.code;
    EXPECT_EQ(f.samplesPerSec, c.rate) << c.code;
    EXPECT_EQ(f.channels, c.channels) << c.code;
    EXPECT_EQ(f.bitsPerSample, 24) << c.code;
    // Samples are packed in three bytes with no padding, so a stereo frame takes 6 bytes and code
    // 44224 gives 44100 * 6 = 264600 bytes a second.
    EXPECT_EQ(f.blockAlign, 3 * c.channels) << c.code;
    EXPECT_EQ(f.avgBytesPerSec, c.rate * 3 * c.channels) << c.code;
  }
}

TEST(RecordingFormats24, TheLevelOfA24BitBufferIsThatOfItsTop16Bits) {
  // Samples 0x123456 (top 16 bits 0x1234) and -0x400000 (top 16 bits -0x4000).
  const uint8_t samples[] = {0x56, 0x34, 0x12, 0x00, 0x00, 0xC0};
  // The same two samples without the low byte of each, which comes first in little-endian order.
  const uint8_t top[] = {0x34, 0x12, 0x00, 0xC0};
  EXPECT_EQ(recordingLevel(samples, 6, 24), recordingLevel(top, 4));
  // The second sample is larger in magnitude but negative. The expected level still comes from
  // 0x1234, so the meter follows the highest signed value.
  EXPECT_EQ(recordingLevel(samples, 6, 24), 23) << "the largest value, 0x1234, as a 16-bit one";
  EXPECT_EQ(recordingLevel(samples, 6, 16), recordingLevel(samples, 6)) << "other sizes as before";
}

}  // namespace
}  // namespace quellix
