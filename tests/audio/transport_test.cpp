// File playback, Stop, Play Looped and play-through on the virtual devices:
// what the output device receives against the engine run on the same
// stream, and the buffers after every stop.

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/commands.h"
#include "tests/audio/transport_test_support.h"
#include "tests/engine/allocation_counter.h"

namespace quellix::test {
namespace {

const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);

// The bytes of `data` from `offset`, `n` of them.
Bytes slice(const Bytes& data, size_t offset, size_t n) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

bool idle(TransportRig& rig) {
  return TransportRig::busyHeaders(rig.transport->playbackHeaders()) == 0;
}

TEST(TransportPlayback, FileWithoutLoopingPlaysToItsEndAndStops) {
  // 1500 bytes: two buffers, the second 476 bytes of data and 548 of silence.
  TransportRig rig;
  const Bytes data = patternBytes(1500);
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  EXPECT_TRUE(rig.transport->playing());
  EXPECT_TRUE(rig.view.playButtonPressed);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();

  EXPECT_EQ(rig.endOfFileStops, 1);
  EXPECT_FALSE(rig.view.playButtonPressed);
  EXPECT_GE(rig.view.meterClears, 1);
  EXPECT_EQ(rig.played(), expectedPlayback(kStereo16, data, false, 40));
  EXPECT_EQ(rig.played().size(), 2048u);
  // Only the two buffers were used, and both are back and unprepared.
  EXPECT_TRUE(idle(rig));
  // The file is rewound: a second Play plays it all again.
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  EXPECT_EQ(slice(rig.played(), 2048, 2048), expectedPlayback(kStereo16, data, false, 40));
}

struct LoopCase {
  const char* name;
  size_t fileBytes;
  int queuedAtStart;  // buffers filled before playback starts
};

class TransportLooping : public ::testing::TestWithParam<LoopCase> {};

TEST_P(TransportLooping, FileCirculatesUntilStop) {
  // Every buffer is full; where the data ends inside one, the rest comes
  // from the start of the file and the engine is reset first.
  TransportRig rig;
  const Bytes data = patternBytes(GetParam().fileBytes, 7);
  rig.openFile(kStereo16, data);
  rig.transport->playLoopedCommand();
  EXPECT_TRUE(rig.view.checked[CMD_PLAY_LOOPED]);
  rig.transport->playCommand();
  // Nothing is handled yet: the headers in use are still prepared.
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), GetParam().queuedAtStart);
  constexpr size_t kBuffers = 120;
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= kBuffers * 1024; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  EXPECT_TRUE(idle(rig));
  EXPECT_EQ(rig.endOfFileStops, 0);
  const Bytes played = rig.played();
  ASSERT_EQ(played.size() % 1024, 0u);
  EXPECT_EQ(played, expectedPlayback(kStereo16, data, true, played.size() / 1024));
}

INSTANTIATE_TEST_SUITE_P(Files, TransportLooping,
                         ::testing::Values(LoopCase{"TwoBuffers1500", 1500, 2},
                                           LoopCase{"TenTimesInOneBuffer100", 100, 1},
                                           // The end is found by the fifth read.
                                           LoopCase{"ExactBuffers4096", 4096, 5},
                                           LoopCase{"LongerThanThePool60000", 60000, 40}),
                         ByName());

TEST(TransportLooping, EmptyDataPlaysSilenceAndEnds) {
  // Rewinding yields nothing: the data ends as without looping.
  TransportRig rig;
  rig.openFile(kStereo16, {});
  rig.transport->playLoopedCommand();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  EXPECT_EQ(rig.played(), expectedPlayback(kStereo16, {}, false, 40));
  EXPECT_EQ(rig.played().size(), 1024u);
  EXPECT_TRUE(idle(rig));
}

TEST(TransportLooping, SwitchingWhileStoppedRewindsAndWhilePlayingDoesNot) {
  TransportRig rig(/*fastClock=*/false);
  const Bytes data = patternBytes(64 * 1024, 3);  // about 0.37 s
  rig.openFile(kStereo16, data);
  uint8_t block[16];
  int32_t got = 0;
  rig.transport->file().readCurrentBlock(block, sizeof block, &got);
  rig.transport->playLoopedCommand();  // stopped: rewinds
  rig.transport->file().readCurrentBlock(block, sizeof block, &got);
  EXPECT_EQ(Bytes(block, block + 16), slice(data, 0, 16));
  rig.transport->playLoopedCommand();  // off again

  rig.transport->playCommand();
  rig.transport->playLoopedCommand();  // on while playing: playback runs on
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 100 * 1024; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  const Bytes played = rig.played();
  EXPECT_EQ(played, expectedPlayback(kStereo16, data, true, played.size() / 1024));
  EXPECT_TRUE(idle(rig));
}

TEST(TransportPlayback, PlayWhilePlayingStartsAgainFromTheBeginning) {
  TransportRig rig(/*fastClock=*/false);
  const Bytes data = patternBytes(30 * 1024, 5);  // 30 buffers, about 0.17 s
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 4 * 1024; }));
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  const Bytes whole = expectedPlayback(kStereo16, data, false, 40);
  const Bytes played = rig.played();
  ASSERT_GT(played.size(), whole.size());
  ASSERT_LT(played.size(), 2 * whole.size());
  EXPECT_EQ(slice(played, 0, played.size() - whole.size()),
            slice(whole, 0, played.size() - whole.size()));
  EXPECT_EQ(slice(played, played.size() - whole.size(), whole.size()), whole);
  EXPECT_EQ(rig.endOfFileStops, 1);
  EXPECT_TRUE(idle(rig));
}

TEST(TransportPlayback, StopWhileDrainingThenPlayPlaysTheWholeFile) {
  // A short file is all queued at once, so it drains from the start. Here
  // it has played to its end and its end-of-file report is still queued
  // when Stop and Play come: the report must not stop the new playback.
  TransportRig rig;
  const Bytes data = patternBytes(5000, 9);  // five buffers
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  // Five buffer reports and the end-of-file Stop, none handled yet.
  ASSERT_TRUE(rig.waitUntil([&] { return rig.window.size() == 6; }));
  rig.transport->stopCommand(0);
  const size_t before = rig.played().size();
  EXPECT_EQ(before, 5u * 1024);
  rig.transport->playCommand();
  rig.pumpMessages(6);  // the first playback's, ahead of the new one's
  EXPECT_EQ(rig.endOfFileStops, 1);
  EXPECT_TRUE(rig.transport->playing());
  EXPECT_TRUE(rig.view.playButtonPressed);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  EXPECT_EQ(rig.endOfFileStops, 2);
  const Bytes whole = expectedPlayback(kStereo16, data, false, 40);
  const Bytes played = rig.played();
  ASSERT_EQ(played.size(), before + whole.size());
  EXPECT_EQ(slice(played, before, whole.size()), whole);
  EXPECT_TRUE(idle(rig));

  // Stopped in the middle of draining, again and again: the next Play
  // still plays the whole file.
  for (int round = 0; round < 20; ++round) {
    rig.transport->playCommand();
    rig.transport->stopCommand(0);
  }
  const size_t again = rig.played().size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  ASSERT_EQ(rig.played().size(), again + whole.size());
  EXPECT_EQ(slice(rig.played(), again, whole.size()), whole);
  EXPECT_TRUE(idle(rig));
}

TEST(TransportPlayback, StopAfterTheEndWasReadThenPlayPlaysTheWholeFile) {
  // A file longer than the pool: its end is read into a buffer forty
  // buffers ahead of what is heard. Stopped then, the mark must not carry
  // over into the next playback. At the real-time pace, 25 buffers in, the
  // end (buffer 61) was read when buffer 21 came back and is 0.2 s away.
  TransportRig rig(/*fastClock=*/false);
  const Bytes data = patternBytes(60 * 1024 + 300, 13);
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 25 * 1024; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  EXPECT_EQ(rig.endOfFileStops, 0);
  const size_t before = rig.played().size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  const Bytes whole = expectedPlayback(kStereo16, data, false, 100);
  ASSERT_EQ(rig.played().size(), before + whole.size());
  EXPECT_EQ(slice(rig.played(), before, whole.size()), whole);
  EXPECT_TRUE(idle(rig));
}

TEST(TransportPlayback, PlayWithoutFileDoesNothing) {
  TransportRig rig;
  EXPECT_EQ(rig.transport->startFilePlayback(), 0);
  rig.transport->playCommand();
  EXPECT_FALSE(rig.transport->playing());
  EXPECT_EQ(rig.view.playButtonShows, 0);
}

TEST(TransportFiles, CloseStopsAndClosesTheFileAndTheDevice) {
  TransportRig rig(/*fastClock=*/false);
  rig.openFile(kStereo16, patternBytes(200 * 1024));
  EXPECT_TRUE(rig.view.enabled[CMD_CLOSE]);
  EXPECT_TRUE(rig.view.enabled[CMD_SAVE]);
  ASSERT_NE(rig.transport->output(), nullptr);
  rig.transport->playCommand();

  rig.view.answers = {SaveAnswer::Cancel};
  EXPECT_FALSE(rig.transport->closeOpenFile());
  EXPECT_TRUE(rig.transport->playing());
  EXPECT_TRUE(rig.transport->fileOpen());

  rig.view.answers = {SaveAnswer::No};
  EXPECT_TRUE(rig.transport->closeOpenFile());
  EXPECT_FALSE(rig.transport->playing());
  EXPECT_FALSE(rig.transport->fileOpen());
  EXPECT_FALSE(rig.transport->file().isOpen());
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_FALSE(rig.view.enabled[CMD_CLOSE]);
  EXPECT_FALSE(rig.view.enabled[CMD_SAVE]);
  EXPECT_FALSE(rig.view.playButtonPressed);
  rig.pumpPending();
  EXPECT_TRUE(idle(rig));
  EXPECT_EQ(rig.view.saveQuestions, 2);
}

TEST(TransportFiles, OutputDeviceThatCannotOpenClosesTheFile) {
  TransportRig rig;
  rig.transport->devices().selectedOutput = 7;  // a device that is gone
  rig.openFile(kStereo16, patternBytes(4096));
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Output Error");
  EXPECT_EQ(rig.prompts.messages[0].text,
            std::string("Could not open output device.  \r\r") + deviceErrorText(DEVICE_BAD_ID));
  EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::None);
  EXPECT_FALSE(rig.transport->fileOpen());
  EXPECT_FALSE(rig.transport->file().isOpen());
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_FALSE(rig.view.enabled[CMD_CLOSE]);
  rig.transport->playCommand();
  EXPECT_FALSE(rig.transport->playing());
}

TEST(TransportFiles, OpeningAFileSwitchesLoopingOff) {
  TransportRig rig;
  rig.transport->playLoopedCommand();
  ASSERT_TRUE(rig.transport->looping());
  rig.openFile(kStereo16, patternBytes(4096));
  EXPECT_FALSE(rig.transport->looping());
}

// ---- Play-through -----------------------------------------------------------

TEST(TransportPlayThrough, ProcessesTheInputIntoTheOutput) {
  TempDir inputDir;
  const std::string inputPath = inputDir.file("input.wav");
  const Bytes input = patternBytes(3 * 10240 + 4000, 11);  // loops inside a buffer
  writeFile(inputPath, pcmWave(kStereo16, input));
  TransportRig rig(/*fastClock=*/true, inputPath);

  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough());
  EXPECT_TRUE(rig.view.checked[CMD_PLAY_THRU]);
  for (uint32_t command : {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS, CMD_SELECT_DEVICES, CMD_RECORD}) {
    EXPECT_FALSE(rig.view.enabled[command]) << command;
  }
  rig.transport->playCommand();
  EXPECT_TRUE(rig.transport->playing());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 60 * 10240; }));
  rig.transport->stopCommand(0);
  EXPECT_FALSE(rig.transport->playing());
  rig.pumpPending();
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);

  const Bytes played = rig.played();
  ASSERT_EQ(played.size() % 10240, 0u);
  EXPECT_EQ(played, expectedPlayThrough(kStereo16, input, played.size()));

  // Play again: a fresh stream from the input's current position, all
  // headers in circulation again, and all back after play-through is off.
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= played.size() + 20 * 10240; }));
  rig.transport->playThroughCommand();
  rig.pumpPending();
  EXPECT_FALSE(rig.transport->playThrough());
  EXPECT_FALSE(rig.transport->playing());
  EXPECT_EQ(rig.transport->input(), nullptr);
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_FALSE(rig.view.checked[CMD_PLAY_THRU]);
  for (uint32_t command : {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS, CMD_SELECT_DEVICES, CMD_RECORD}) {
    EXPECT_TRUE(rig.view.enabled[command]) << command;
  }
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
}

TEST(TransportPlayThrough, BuffersOfAStoppedStreamAreNotProcessedAgain) {
  // The input is one buffer long, so every buffer records the same bytes
  // and the output of a new stream is known whatever came before. Buffer
  // messages of the first stream are still queued when Play restarts: they
  // must neither be processed nor queued again.
  TempDir inputDir;
  const std::string inputPath = inputDir.file("input.wav");
  const Bytes input = patternBytes(Transport::kPlayThroughBufferBytes, 17);
  writeFile(inputPath, pcmWave(kStereo16, input));
  TransportRig rig(/*fastClock=*/true, inputPath);
  rig.transport->playThroughCommand();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 5 * 10240; }));
  // Let the ten buffers come back from the input unhandled.
  ASSERT_TRUE(rig.waitUntil([&] { return rig.window.size() >= 12; }));
  rig.transport->playCommand();  // Stop, then a new stream
  const size_t before = rig.played().size();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= before + 30 * 10240; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
  const Bytes played = rig.played();
  ASSERT_EQ((played.size() - before) % 10240, 0u);
  EXPECT_EQ(slice(played, before, played.size() - before),
            expectedPlayThrough(kStereo16, input, played.size() - before));
}

TEST(TransportPlayThrough, AsksAboutTheOpenFileAndCancelKeepsIt) {
  TransportRig rig;
  rig.openFile(makePcmFormat(22050, 1, 8), patternBytes(4096));
  const int titles = rig.view.titleUpdates;
  rig.view.answers = {SaveAnswer::Cancel};
  rig.transport->playThroughCommand();
  EXPECT_EQ(rig.view.saveQuestions, 1);
  EXPECT_FALSE(rig.transport->playThrough());
  EXPECT_FALSE(rig.view.checked[CMD_PLAY_THRU]);
  EXPECT_TRUE(rig.transport->fileOpen());
  EXPECT_NE(rig.transport->output(), nullptr);
  EXPECT_EQ(rig.transport->input(), nullptr);
  EXPECT_EQ(rig.view.titleUpdates, titles);

  rig.view.answers = {SaveAnswer::No};
  rig.transport->playThroughCommand();
  EXPECT_TRUE(rig.transport->playThrough());
  EXPECT_FALSE(rig.transport->fileOpen());
  EXPECT_FALSE(rig.transport->file().isOpen());
  EXPECT_GT(rig.view.titleUpdates, titles);
  ASSERT_NE(rig.transport->input(), nullptr);
  ASSERT_NE(rig.transport->output(), nullptr);
  // Both in the recording format, not the file's. The fields are copied out
  // (T{...}): in an array of packed records they lie misaligned, and the
  // assertions would bind references to them.
  for (const WaveFormat& f : {rig.transport->input()->format(), rig.transport->output()->format()}) {
    EXPECT_EQ(uint32_t{f.samplesPerSec}, 44100u);
    EXPECT_EQ(uint16_t{f.channels}, 2);
    EXPECT_EQ(uint16_t{f.bitsPerSample}, 16);
  }
}

struct DeviceFailure {
  const char* name;
  uint32_t input, output;
  const char* caption;
  std::string text;
};

class TransportPlayThroughFailure : public ::testing::TestWithParam<DeviceFailure> {};

TEST_P(TransportPlayThroughFailure, LeavesPlayThroughOffWithNothingOpen) {
  TransportRig rig;
  rig.transport->devices().selectedInput = GetParam().input;
  rig.transport->devices().selectedOutput = GetParam().output;
  rig.transport->playThroughCommand();
  EXPECT_FALSE(rig.transport->playThrough());
  EXPECT_EQ(rig.transport->input(), nullptr);
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_FALSE(rig.view.checked[CMD_PLAY_THRU]);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, GetParam().caption);
  EXPECT_EQ(rig.prompts.messages[0].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TransportPlayThroughFailure,
    ::testing::Values(
        DeviceFailure{"Input", 3, kWaveMapper, "Input Error", "Could not open input device"},
        DeviceFailure{"Output", kWaveMapper, 3, "Output Error",
                      std::string("Could not open output device.  Your sound card may\rnot support "
                                  "full-duplex audio in the chosen format.\r\r") +
                          deviceErrorText(DEVICE_BAD_ID)}),
    ByName());

TEST(TransportStreaming, AllocatesNothingWhileStreaming) {
  // File playback (refilled on the device thread) and play-through
  // (processed on this thread), with every module on, for a few hundred
  // buffers each; the queue is pumped by hand so that the test itself does
  // not allocate either.
  TransportRig rig;
  rig.openFile(kStereo16, patternBytes(50000, 2));
  rig.transport->playLoopedCommand();
  auto pump = [&](int messages) {
    Message m;
    for (int i = 0; i < messages; ++i) {
      if (!rig.window.take(&m, std::chrono::seconds(30))) return false;
      rig.transport->handleMessage(m);
    }
    return true;
  };
  // Plays, settles, and counts over the next thousand messages (-1: stalled).
  auto allocationsWhilePlaying = [&] {
    rig.transport->playCommand();
    if (!pump(100)) return -1L;
    startCountingAllocations();
    const bool pumped = pump(1000);
    const long allocations = stopCountingAllocations();
    rig.transport->stopCommand(0);
    return pumped ? allocations : -1L;
  };
  EXPECT_EQ(allocationsWhilePlaying(), 0) << "file playback";
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough());
  EXPECT_EQ(allocationsWhilePlaying(), 0) << "play-through";
}

}  // namespace
}  // namespace quellix::test
