// The PortAudio back end opened for every format, against the real server:
// 24/32-bit and float streams are taken (64-bit float played as 32-bit
// float), inputs only in their own format, and 24- and 32-bit samples whose
// low bytes are zero reach the 16-bit monitor of the null sink exactly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/portaudio_sound.h"
#include "platform/wave_device.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

using PortAudioEveryFormatTest = SoundServerTest;

WaveFormat floatFormat(uint16_t channels, uint16_t bits) {
  WaveFormat f = makePcmFormat(kRate, channels, bits);
  f.formatTag = 3;
  return f;
}

TEST_F(PortAudioEveryFormatTest, DeeperStreamsAreTakenOutInputsInTheirOwnFormat) {
  auto system = openPortAudioSoundSystem(/*everyFormat=*/true);
  struct Case {
    const char* name;
    WaveFormat format;
    int output, input;
  };
  WaveFormat extensible = makePcmFormat(kRate, 2, 24);
  extensible.formatTag = 0xFFFE;
  const Case cases[] = {
      {"24-bit", makePcmFormat(kRate, 2, 24), DEVICE_OK, DEVICE_OK},
      {"32-bit", makePcmFormat(kRate, 1, 32), DEVICE_OK, DEVICE_OK},
      {"float", floatFormat(2, 32), DEVICE_OK, DEVICE_OK},
      {"double: no PortAudio format to record in", floatFormat(2, 64), DEVICE_OK, DEVICE_BAD_FORMAT},
      {"16-bit as before", cdFormat(), DEVICE_OK, DEVICE_OK},
      {"EXTENSIBLE record", extensible, DEVICE_BAD_FORMAT, DEVICE_BAD_FORMAT},
      {"3 channels of 24 bits", makePcmFormat(kRate, 3, 24), DEVICE_BAD_FORMAT, DEVICE_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(system->queryOutputFormat(kWaveMapper, c.format), c.output);
    EXPECT_EQ(system->queryInputFormat(kWaveMapper, c.format), c.input);
    std::unique_ptr<OutputStream> out;
    std::unique_ptr<InputStream> in;
    EXPECT_EQ(system->openOutputStream(kWaveMapper, c.format, &out), c.output);
    EXPECT_EQ(system->openInputStream(kWaveMapper, c.format, &in), c.input);
  }
}

// The test signal widened to `bits` (its 16 bits at the top, zeros below).
PlayedSignal widened(uint16_t bits) {
  PlayedSignal played{makePcmFormat(kRate, kChannels, bits), {}, testSignal()};
  const size_t bytes = bits / 8;
  played.bytes.resize(played.expected.size() * bytes, 0);
  for (size_t i = 0; i < played.expected.size(); ++i) {
    const auto value = static_cast<uint16_t>(played.expected[i]);
    played.bytes[i * bytes + bytes - 2] = static_cast<uint8_t>(value & 0xFF);
    played.bytes[i * bytes + bytes - 1] = static_cast<uint8_t>(value >> 8);
  }
  return played;
}

class PortAudioDeepPlaybackTest : public SoundServerTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(PortAudioDeepPlaybackTest, TheMonitorHoldsTheSignalSampleForSample) {
  const PlayedSignal played = widened(GetParam());
  auto system = openPortAudioSoundSystem(/*everyFormat=*/true);
  std::unique_ptr<OutputStream> stream;
  ASSERT_EQ(system->openOutputStream(kWaveMapper, played.format, &stream), DEVICE_OK);
  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));
  ASSERT_EQ(stream->start(), DEVICE_OK);
  // Blocks of whole frames, as the transport hands them.
  playThrough(*stream, played.bytes, 1020 / played.format.blockAlign * played.format.blockAlign);
  const std::vector<int16_t> recording = monitor.finish(played.expected, kRate / 10, 10 * kRate);
  stream.reset();
  const size_t start = findSignal(recording, played.expected);
  EXPECT_TRUE(silentBefore(recording, start));
  EXPECT_TRUE(holdsSignalAt(recording, start, played.expected, kRate / 10));
}

INSTANTIATE_TEST_SUITE_P(Bits, PortAudioDeepPlaybackTest, ::testing::Values(24, 32),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "Bits" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quellix::test
