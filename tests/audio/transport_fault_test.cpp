// The transport when things break under it, on the virtual devices with
// their faults and on real files: a device that fails or hangs while it
// streams, a device that cannot be opened again, and a source that is
// removed or cut while it plays. Every time: the user is told, every buffer
// is back and unprepared, nothing stale is played, and Play works again.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "audio/commands.h"
#include "platform/buffered_file.h"
#include "tests/audio/transport_test_support.h"

namespace quellix::test {
namespace {

const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);
constexpr auto kShortStall = std::chrono::milliseconds(200);
constexpr uint32_t kPlayThroughItems[] = {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS,
                                          CMD_SELECT_DEVICES, CMD_RECORD};

Bytes slice(const Bytes& data, size_t offset, size_t n) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

Bytes head(const Bytes& data, size_t n) { return slice(data, 0, n); }

std::string failureText(bool output, int error) {
  return std::string(output ? "The output device stopped playing.  \r\r"
                            : "The input device stopped recording.  \r\r") +
         deviceErrorText(error);
}

VirtualFaults faultsOf(bool output, VirtualFault::Kind kind, uint64_t after) {
  VirtualFaults faults;
  (output ? faults.output : faults.input) = VirtualFault{kind, after};
  faults.stallLimit = kShortStall;
  return faults;
}

// ---- A device that fails while it streams ------------------------------------

struct FailureCase {
  const char* name;
  bool playThrough;      // else file playback
  bool output;           // the device that breaks
  VirtualFault::Kind kind;
  int error;             // what the device then reports
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TransportDeviceFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TransportDeviceFailure, StopsSaysWhyAndPlaysAgain) {
  const FailureCase& c = GetParam();
  constexpr uint64_t kGoodBuffers = 6;
  TempDir inputDir;
  const std::string inputPath = inputDir.file("input.wav");
  const Bytes input = patternBytes(2 * 10240 + 3000, 21);
  writeFile(inputPath, pcmWave(kStereo16, input));
  TransportRig rig(/*fastClock=*/true, inputPath, faultsOf(c.output, c.kind, kGoodBuffers));
  const Bytes data = patternBytes(100 * 1024, 4);  // far longer than the good buffers

  if (c.playThrough) {
    rig.transport->playThroughCommand();
    ASSERT_TRUE(rig.transport->playThrough());
  } else {
    rig.openFile(kStereo16, data);
  }
  rig.transport->playCommand();
  ASSERT_TRUE(rig.transport->playing());
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();

  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, c.output ? "Output Error" : "Input Error");
  EXPECT_EQ(rig.prompts.messages[0].text, failureText(c.output, c.error));
  EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::None);
  EXPECT_FALSE(rig.view.playButtonPressed);
  EXPECT_GE(rig.view.meterClears, 1);
  EXPECT_EQ(rig.endOfFileStops, 0);
  const Bytes played = rig.played();

  if (!c.playThrough) {
    // Only what the device took before it broke was played, and the file
    // stays open, rewound, with its device closed until the next Play.
    EXPECT_EQ(played, head(expectedPlayback(kStereo16, data, false, 200), kGoodBuffers * 1024));
    EXPECT_TRUE(rig.transport->fileOpen());
    EXPECT_TRUE(rig.transport->file().isOpen());
    EXPECT_EQ(rig.transport->output(), nullptr);
    EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);

    const int opens = rig.sound->outputOpens;
    rig.transport->playCommand();
    EXPECT_EQ(rig.sound->outputOpens, opens + 1);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
    rig.pumpPending();
    EXPECT_EQ(rig.endOfFileStops, 1);
    const Bytes whole = expectedPlayback(kStereo16, data, false, 200);
    ASSERT_EQ(rig.played().size(), played.size() + whole.size());
    EXPECT_EQ(slice(rig.played(), played.size(), whole.size()), whole) << "the whole file, from its start";
  } else {
    // Play-through is off with both devices closed; what was played is the
    // processed input and nothing after it (no stale or silent buffer).
    EXPECT_FALSE(rig.transport->playThrough());
    EXPECT_EQ(rig.transport->input(), nullptr);
    EXPECT_EQ(rig.transport->output(), nullptr);
    EXPECT_FALSE(rig.view.checked[CMD_PLAY_THRU]);
    for (uint32_t command : kPlayThroughItems) EXPECT_TRUE(rig.view.enabled[command]) << command;
    EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
    EXPECT_EQ(played.size() % 10240, 0u);
    if (c.output) {
      EXPECT_EQ(played.size(), kGoodBuffers * 10240);
    } else {
      EXPECT_LE(played.size(), kGoodBuffers * 10240);
    }
    EXPECT_EQ(played, expectedPlayThrough(kStereo16, input, played.size()));

    rig.transport->playThroughCommand();
    ASSERT_TRUE(rig.transport->playThrough());
    rig.transport->playCommand();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= played.size() + 20 * 10240; }));
    rig.transport->playThroughCommand();
    rig.pumpPending();
    EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
  }
  EXPECT_EQ(rig.prompts.messages.size(), 1u) << "the device works again";
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TransportDeviceFailure,
    ::testing::Values(
        FailureCase{"FileOutputFails", false, true, VirtualFault::Kind::Fail, DEVICE_FAILED},
        FailureCase{"FileOutputHangs", false, true, VirtualFault::Kind::Hang, DEVICE_NOT_RESPONDING},
        FailureCase{"PlayThroughOutputFails", true, true, VirtualFault::Kind::Fail, DEVICE_FAILED},
        FailureCase{"PlayThroughOutputHangs", true, true, VirtualFault::Kind::Hang,
                    DEVICE_NOT_RESPONDING},
        FailureCase{"PlayThroughInputFails", true, false, VirtualFault::Kind::Fail, DEVICE_FAILED},
        FailureCase{"PlayThroughInputHangs", true, false, VirtualFault::Kind::Hang,
                    DEVICE_NOT_RESPONDING}),
    ByName());

TEST(TransportDeviceFailure, StopWhileTheOutputHangsReturnsAndTheNextPlayReportsIt) {
  // The user stops while the device sits in a write that takes nothing:
  // Stop waits no longer than the stall limit, and says nothing (the user
  // stopped). The hung stream fails at once on the next Play, which is then
  // reported; the Play after that opens a working device.
  // A stall limit long enough that the Stop surely comes while it hangs.
  VirtualFaults faults = faultsOf(true, VirtualFault::Kind::Hang, 3);
  faults.stallLimit = std::chrono::milliseconds(1000);
  TransportRig rig(/*fastClock=*/true, "", faults);
  const Bytes data = patternBytes(50 * 1024, 8);
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.waitUntil([&] { return rig.played().size() == 3 * 1024; }));
  rig.transport->stopCommand(0);
  EXPECT_FALSE(rig.transport->playing());
  rig.pumpPending();
  EXPECT_TRUE(rig.prompts.messages.empty());
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);

  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].text, failureText(true, DEVICE_NOT_RESPONDING));
  EXPECT_EQ(rig.played().size(), 3u * 1024) << "the hung stream played nothing more";

  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  const Bytes whole = expectedPlayback(kStereo16, data, false, 100);
  ASSERT_EQ(rig.played().size(), 3 * 1024 + whole.size());
  EXPECT_EQ(slice(rig.played(), 3 * 1024, whole.size()), whole);
  EXPECT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);
}

TEST(TransportDeviceFailure, AnOutputThatCannotBeOpenedAgainKeepsTheFileOpen) {
  TransportRig rig(/*fastClock=*/true, "", faultsOf(true, VirtualFault::Kind::Fail, 4));
  const Bytes data = patternBytes(30 * 1024, 6);
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  ASSERT_EQ(rig.prompts.messages.size(), 1u);

  rig.sound->refuseOutput = DEVICE_ALLOCATED;  // another program took it meanwhile
  rig.transport->playCommand();
  EXPECT_FALSE(rig.transport->playing());
  EXPECT_FALSE(rig.view.playButtonPressed);
  ASSERT_EQ(rig.prompts.messages.size(), 2u);
  EXPECT_EQ(rig.prompts.messages[1].caption, "Output Error");
  EXPECT_EQ(rig.prompts.messages[1].text,
            std::string("Could not open output device.  \r\r") + deviceErrorText(DEVICE_ALLOCATED));
  EXPECT_TRUE(rig.transport->fileOpen());
  EXPECT_TRUE(rig.transport->file().isOpen());
  EXPECT_EQ(rig.transport->output(), nullptr);

  rig.sound->refuseOutput = DEVICE_OK;
  const size_t before = rig.played().size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  const Bytes whole = expectedPlayback(kStereo16, data, false, 100);
  ASSERT_EQ(rig.played().size(), before + whole.size());
  EXPECT_EQ(slice(rig.played(), before, whole.size()), whole);
  EXPECT_EQ(rig.prompts.messages.size(), 2u);
}

// ---- The source changes under playback --------------------------------------

bool idle(TransportRig& rig) { return TransportRig::busyHeaders(rig.transport->playbackHeaders()) == 0; }

TEST(TransportSourceChanges, ARemovedFilePlaysToItsEndAndAgain) {
  // The open file is read through its descriptor: removing its name changes
  // nothing for playback.
  TransportRig rig;
  const Bytes data = patternBytes(20 * 1024 + 77, 12);
  rig.openFile(kStereo16, data);
  ASSERT_EQ(::unlink(rig.transport->file().fullPath().c_str()), 0);
  const Bytes whole = expectedPlayback(kStereo16, data, false, 100);
  for (int round = 1; round <= 2; ++round) {
    rig.transport->playCommand();
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
    rig.pumpPending();
    ASSERT_EQ(rig.played().size(), round * whole.size());
    EXPECT_EQ(slice(rig.played(), (round - 1) * whole.size(), whole.size()), whole) << round;
  }
  EXPECT_TRUE(rig.prompts.messages.empty());
  EXPECT_TRUE(idle(rig));
}

struct CutCase {
  const char* name;
  int64_t cutToDataBytes;   // the file is cut to its header and this much data (-44: nothing)
  bool looping;
  bool endsWithMessage;     // else it loops on over what is left until Stop
  size_t playedDataBytes;   // whole buffers of data that play before the end
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TransportSourceCut : public ::testing::TestWithParam<CutCase> {};

// The file is cut after it was opened: what the reader had already read
// ahead (its 64 KiB buffer from the start of the file) still plays; after
// that the data ends where the file now ends. A buffer that the cut runs
// through is silence.
TEST_P(TransportSourceCut, EndsWhereTheFileNowEnds) {
  const CutCase& c = GetParam();
  TransportRig rig;
  const Bytes data = patternBytes(200 * 1024, 15);
  rig.openFile(kStereo16, data);
  if (c.looping) rig.transport->playLoopedCommand();
  ASSERT_EQ(::truncate(rig.transport->file().fullPath().c_str(), 44 + c.cutToDataBytes), 0);
  rig.transport->playCommand();
  const Bytes remaining = head(data, c.playedDataBytes);
  if (c.endsWithMessage) {
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
    rig.pumpPending();
    EXPECT_EQ(rig.endOfFileStops, 1);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].caption, "Quellix");
    EXPECT_EQ(rig.prompts.messages[0].text,
              "Playback of source.wav stopped early: the file became shorter while it played.");
    EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(rig.played(), expectedPlayback(kStereo16, remaining, false, 400));
  } else {
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 3 * remaining.size(); }));
    rig.transport->stopCommand(0);
    rig.pumpPending();
    EXPECT_TRUE(rig.prompts.messages.empty());
    const Bytes played = rig.played();
    EXPECT_EQ(played, expectedPlayback(kStereo16, remaining, true, played.size() / 1024));
  }
  EXPECT_FALSE(rig.transport->playing());
  EXPECT_TRUE(idle(rig));

  // Play again goes through what is left of the file, and ends the same way.
  rig.prompts.messages.clear();
  if (c.looping) rig.transport->playLoopedCommand();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  EXPECT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_TRUE(idle(rig));
}

constexpr size_t kReadAhead = BufferedFile::kBufferSize - 44;  // data in the reader's first buffer

INSTANTIATE_TEST_SUITE_P(
    Cuts, TransportSourceCut,
    ::testing::Values(
        CutCase{"InsideTheDataNotLooping", 100 * 1024 + 300, false, true, 100 * 1024},
        // Looping goes on over what is left.
        CutCase{"InsideTheDataLooping", 100 * 1024 + 300, true, false, 100 * 1024},
        // Rewinding finds no data chunk any more: the data ends, looping or not.
        CutCase{"ToNothingLooping", -44, true, true, kReadAhead / 1024 * 1024},
        CutCase{"ToTheHeaderNotLooping", 0, false, true, kReadAhead / 1024 * 1024}),
    ByName());

TEST(TransportSourceChanges, CutWhilePlayingEndsWithAMessage) {
  // At the real-time pace: cut while about 20 KiB have been heard, with the
  // reader 40 KiB ahead and the cut far beyond what it has buffered.
  TransportRig rig(/*fastClock=*/false);
  const Bytes data = patternBytes(400 * 1024, 16);  // about 2.3 s
  rig.openFile(kStereo16, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 20 * 1024; }));
  ASSERT_EQ(::truncate(rig.transport->file().fullPath().c_str(), 44 + 300 * 1024), 0);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_NE(rig.prompts.messages[0].text.find("became shorter"), std::string::npos);
  const Bytes played = rig.played();
  ASSERT_LT(played.size(), data.size());
  ASSERT_GE(played.size(), 1024u);
  // Everything but the last buffer (silence where the cut ran through) is
  // the file as it was.
  EXPECT_EQ(head(played, played.size() - 1024),
            head(expectedPlayback(kStereo16, data, false, 400), played.size() - 1024));
  EXPECT_TRUE(idle(rig));
}

TEST(TransportSourceChanges, AFileCutShortBeforeItWasOpenedEndsWithoutAMessage) {
  // An interrupted recording: the data chunk declares more than the file
  // holds. Its end is where it ends, not a failure.
  TransportRig rig;
  const Bytes held = patternBytes(5000, 18);
  const std::string path = rig.dir.file("cut.wav");
  writeFile(path, riffWave({chunk("fmt ", fmtPayload(kStereo16)), chunk("data", held, 40000)}));
  ASSERT_TRUE(rig.transport->file().setPath(path));
  ASSERT_EQ(rig.transport->file().openCurrentFile(), 0);
  rig.transport->fileOpened();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  EXPECT_TRUE(rig.prompts.messages.empty());
  EXPECT_EQ(rig.played(), expectedPlayback(kStereo16, head(held, 4096), false, 100));
  EXPECT_TRUE(idle(rig));
}

}  // namespace
}  // namespace quellix::test
