// Playing through a PortAudio output stream into the null sink quellix_out,
// recorded from its monitor with parec: the recording must hold what was
// played sample for sample, its end included, with silence before and after.
// At 100% volume and the sink's own rate and format the server passes 16-bit
// samples through unchanged, and widens 8-bit ones exactly, so the
// comparison has no tolerance.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/portaudio_sound.h"
#include "platform/wave_device.h"
#include "tests/engine/allocation_counter.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

// Silence that must follow the signal in the recording (0.1 s), and how far
// past the end of playback the recording may run before the signal counts as
// lost (10 s: the monitor lags by the sink's latency, well under that).
constexpr size_t kTailFrames = kRate / 10;
constexpr size_t kSlackFrames = 10 * kRate;

struct PlaybackCase {
  const char* name;
  const char* device;  // null: the default device
  PlayedSignal (*signal)();
};

class PortAudioPlaybackTest : public SoundServerTest,
                              public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(PortAudioPlaybackTest, TheMonitorHoldsTheSignalFromFirstToLastSample) {
  const PlayedSignal played = GetParam().signal();
  StderrCapture capture(file("stderr.txt"));
  auto system = openPortAudioSoundSystem();
  const uint32_t id = outputDeviceId(*system, GetParam().device);
  ASSERT_NE(id, kNoDevice);
  std::unique_ptr<OutputStream> stream;
  ASSERT_EQ(system->openOutputStream(id, played.format, &stream), DEVICE_OK);

  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));
  ASSERT_EQ(stream->start(), DEVICE_OK);
  playThrough(*stream, played.bytes);
  const std::vector<int16_t> recording = monitor.finish(played.expected, kTailFrames, kSlackFrames);
  stream.reset();
  system.reset();

  const size_t start = findSignal(recording, played.expected);
  EXPECT_TRUE(silentBefore(recording, start));
  EXPECT_TRUE(holdsSignalAt(recording, start, played.expected, kTailFrames));
  EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PortAudioPlaybackTest,
    ::testing::Values(PlaybackCase{"Cd", nullptr, cdSignal},
                      PlaybackCase{"CdOnPulse", "pulse", cdSignal},
                      PlaybackCase{"EightBitMono", nullptr, eightBitMonoSignal}),
    [](const ::testing::TestParamInfo<PlaybackCase>& info) { return info.param.name; });

// stop() drops what is buffered and start() plays again: what follows a
// stop is heard whole.
using PortAudioRestartTest = SoundServerTest;

TEST_F(PortAudioRestartTest, AStreamStoppedMidwayPlaysTheNextSignalWhole) {
  const PlayedSignal played = cdSignal();
  auto system = openPortAudioSoundSystem();
  std::unique_ptr<OutputStream> stream;
  ASSERT_EQ(system->openOutputStream(kWaveMapper, played.format, &stream), DEVICE_OK);

  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));
  // Half a second of a constant level, stopped as soon as it is written.
  std::vector<uint8_t> level(kRate / 2 * 4);
  for (size_t i = 0; i < level.size(); i += 2) level[i] = 0x40;
  ASSERT_EQ(stream->start(), DEVICE_OK);
  ASSERT_EQ(stream->write(level.data(), static_cast<uint32_t>(level.size())), DEVICE_OK);
  stream->stop();
  EXPECT_TRUE(stream->drained());
  ASSERT_EQ(stream->start(), DEVICE_OK);
  playThrough(*stream, played.bytes);
  const std::vector<int16_t> recording = monitor.finish(played.expected, kTailFrames, kSlackFrames);

  EXPECT_TRUE(holdsSignalAt(recording, findSignal(recording, played.expected), played.expected,
                            kTailFrames));
}

// Once a stream runs, write() and read() allocate nothing on the thread that
// calls them. (The first writes are left out: they start the server's stream.
// So is the end of playback: ALSA's recovery from the underrun reconnects the
// PulseAudio stream, which allocates in the client library.)
using PortAudioStreamingTest = SoundServerTest;

TEST_F(PortAudioStreamingTest, RunningStreamsWriteAndReadWithoutAllocating) {
  if (!kCountsCAllocations) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  auto system = openPortAudioSoundSystem();
  std::vector<uint8_t> block(1024);

  std::unique_ptr<OutputStream> output;
  ASSERT_EQ(system->openOutputStream(kWaveMapper, cdFormat(), &output), DEVICE_OK);
  ASSERT_EQ(output->start(), DEVICE_OK);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(output->write(block.data(), 1024), DEVICE_OK);
  startCountingAllocations(CountedThreads::Calling);
  for (int i = 0; i < 200; ++i) output->write(block.data(), 1024);
  EXPECT_EQ(stopCountingAllocations(), 0) << "in 200 writes";
  output->stop();

  std::unique_ptr<InputStream> input;
  ASSERT_EQ(system->openInputStream(kWaveMapper, cdFormat(), &input), DEVICE_OK);
  ASSERT_EQ(input->start(), DEVICE_OK);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(input->read(block.data(), 1024), DEVICE_OK);
  startCountingAllocations(CountedThreads::Calling);
  for (int i = 0; i < 200; ++i) input->read(block.data(), 1024);
  EXPECT_EQ(stopCountingAllocations(), 0) << "in 200 reads";
  input->stop();
}

}  // namespace
}  // namespace quellix::test
