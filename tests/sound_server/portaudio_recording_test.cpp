// Recording through a PortAudio input stream: pacat plays the test signal
// into the null sink quellix_in, whose monitor is the server's default
// source (scripts/pulse-server sets it), and the stream must read it back
// sample for sample. Both ALSA devices of the server record from the default
// source: "default" (the default device) and "pulse".
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/portaudio_sound.h"
#include "platform/wave_device.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

// Silence that must follow the signal (0.1 s), and how much may be read
// beyond the signal before it counts as lost (10 s).
constexpr size_t kTailFrames = kRate / 10;
constexpr size_t kSlackFrames = 10 * kRate;
constexpr size_t kReadFrames = 1024;

struct RecordingCase {
  const char* name;
  const char* device;  // null: the default device
};

class PortAudioRecordingTest : public SoundServerTest,
                               public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(PortAudioRecordingTest, ReadsBackWhatIsPlayedIntoTheDefaultSource) {
  const std::vector<int16_t> signal = testSignal();
  const size_t frames = signal.size() / kChannels;
  writeSamples(file("signal.raw"), signal);
  StderrCapture capture(file("stderr.txt"));
  auto system = openPortAudioSoundSystem();
  const uint32_t id = inputDeviceId(*system, GetParam().device);
  ASSERT_NE(id, kNoDevice);
  std::unique_ptr<InputStream> stream;
  ASSERT_EQ(system->openInputStream(id, cdFormat(), &stream), DEVICE_OK);
  ASSERT_EQ(stream->start(), DEVICE_OK);

  ChildProcess pacat({"pacat", "--playback", "--device=quellix_in", "--raw", "--format=s16le",
                      "--rate=44100", "--channels=2"},
                     file("signal.raw"), {}, file("pacat.log"));
  ASSERT_TRUE(pacat.started());
  std::vector<int16_t> recording((frames + kTailFrames + kSlackFrames) * kChannels);
  size_t recorded = 0;
  size_t start = SIZE_MAX;
  while (recorded + kReadFrames <= recording.size() / kChannels) {
    ASSERT_EQ(stream->read(reinterpret_cast<uint8_t*>(&recording[recorded * kChannels]),
                           kReadFrames * kChannels * 2),
              DEVICE_OK);
    recorded += kReadFrames;
    if (start == SIZE_MAX) {
      start = findSignal(std::span(recording).first(recorded * kChannels), signal,
                         recorded > 2 * kReadFrames ? recorded - 2 * kReadFrames : 0);
    }
    if (start != SIZE_MAX && recorded >= start + frames + kTailFrames) break;
  }
  stream->stop();
  recording.resize(recorded * kChannels);
  EXPECT_EQ(pacat.wait(), 0) << readText(file("pacat.log"));
  writeSamples(file("recording.raw"), recording);
  stream.reset();
  system.reset();

  EXPECT_TRUE(silentBefore(recording, start));
  EXPECT_TRUE(holdsSignalAt(recording, start, signal, kTailFrames));
  EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, PortAudioRecordingTest,
                         ::testing::Values(RecordingCase{"Default", nullptr},
                                           RecordingCase{"Pulse", "pulse"}),
                         [](const ::testing::TestParamInfo<RecordingCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace quellix::test
