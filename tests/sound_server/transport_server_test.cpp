// The transport on the PortAudio back end: a file played through the engine
// reaches the sink whole, first to last sample, and play-through processes
// what is played into the second sink (the default source) into the first.
// The engine runs the filters and the output levels only: they add no delay,
// so the processed signal starts where the signal does and can be found in
// the recording.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/transport.h"
#include "platform/message_queue.h"
#include "platform/portaudio_sound.h"
#include "tests/audio/transport_test_support.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

constexpr size_t kTailFrames = kRate / 10;
constexpr size_t kSlackFrames = 10 * kRate;

void filtersAndLevels(Processor& p) {
  p.SetFiltersOn(1);
  p.SetHum50On(1);
  p.SetRumbleOn(1);
  p.SetOutputLevelLeft(44);
  p.SetOutputLevelRight(52);
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

using TransportServerTest = SoundServerTest;

TEST_F(TransportServerTest, PlaysTheProcessedFileWholeToTheEnd) {
  const PlayedSignal played = cdSignal();
  writeFile(file("source.wav").string(), pcmWave(played.format, played.bytes));
  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));

  ServerRig rig(filtersAndLevels);
  ASSERT_EQ(setUpDevices(*rig.transport), 1);
  ASSERT_TRUE(rig.transport->file().setPath(file("source.wav").string()));
  ASSERT_EQ(rig.transport->file().openCurrentFile(), 0);
  rig.transport->fileOpened();
  ASSERT_NE(rig.transport->output(), nullptr) << rig.prompts.messages.size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  // Closing lets the end be heard before the device goes.
  EXPECT_TRUE(rig.transport->closeOpenFile());
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_TRUE(rig.prompts.messages.empty());

  const std::vector<int16_t> expected = samplesOf(
      expectedPlayback(played.format, played.bytes, false, SIZE_MAX, filtersAndLevels));
  const std::vector<int16_t> recording = monitor.finish(expected, kTailFrames, kSlackFrames);
  const size_t start = findSignal(recording, expected);
  EXPECT_TRUE(silentBefore(recording, start));
  EXPECT_TRUE(holdsSignalAt(recording, start, expected, kTailFrames));
}

TEST_F(TransportServerTest, PlayThroughProcessesTheLiveInput) {
  const std::vector<int16_t> signal = testSignal();
  writeSamples(file("signal.raw"), signal);
  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));

  ServerRig rig(filtersAndLevels);
  ASSERT_EQ(setUpDevices(*rig.transport), 1);
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough()) << rig.prompts.messages.size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.transport->playing());
  {
    ChildProcess pacat({"pacat", "--playback", "--device=quellix_in", "--raw", "--format=s16le",
                        "--rate=44100", "--channels=2"},
                       file("signal.raw"), {}, file("pacat.log"));
    ASSERT_TRUE(pacat.started());
    ASSERT_TRUE(rig.pumpUntil([&] { return !pacat.running(); }));
    EXPECT_EQ(pacat.wait(), 0) << readText(file("pacat.log"));
  }
  // A second more, for the signal to come through.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  ASSERT_TRUE(rig.pumpUntil([&] { return std::chrono::steady_clock::now() > until; }));
  rig.transport->playThroughCommand();
  EXPECT_FALSE(rig.transport->playThrough());
  EXPECT_EQ(rig.transport->input(), nullptr);
  EXPECT_EQ(rig.transport->output(), nullptr);

  // Silence in, silence out: the engine's filters start at rest, so the
  // processed signal is the signal with some silence after it processed.
  Processor reference;
  filtersAndLevels(reference);
  const WaveFormat format = cdFormat();
  reference.SetFormat(&format);
  reference.Reset();
  std::vector<int16_t> expected = signal;
  expected.resize(signal.size() + kRate / 2 * kChannels, 0);
  reference.Process(reinterpret_cast<uint8_t*>(expected.data()),
                    static_cast<int32_t>(expected.size() * 2),
                    reinterpret_cast<uint8_t*>(expected.data()));
  const std::vector<int16_t> recording = monitor.finish(expected, 0, kSlackFrames);
  const size_t start = findSignal(recording, expected);
  EXPECT_TRUE(holdsSignalAt(recording, start, expected, 0));
}

}  // namespace
}  // namespace quellix::test
