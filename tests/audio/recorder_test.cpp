/*
 * Tests the recorder from the opening of an input to the saved or discarded file, and the level
 * and kilobyte figures shown meanwhile. A rig feeds a known, looped input through virtual devices,
 * so whatever was recorded can be compared byte for byte with the input's start. Most tests start,
 * let buffers arrive, stop, and then pump the pending messages before they look at the total or
 * the file. Failures are provoked at the device, in the temporary file's path, in the size limit
 * and on a full disk.
 */
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/commands.h"
#include "tests/audio/transport_test_support.h"

namespace quellix::test {

namespace {

// 2 channels of 16 bits make frames of 4 bytes, and 44100 * 4 = 176400 bytes per second.
constexpr WaveFormat kStereo16 = {1, 2, 44100, 176400, 4, 16, 0};
constexpr uint32_t kBuffer = Transport::kPlaybackBufferBytes;

struct LevelCase {
  int16_t peak;
  int32_t level;
};

Bytes samples(std::initializer_list<int16_t> values) {
  Bytes b;
  for (int16_t v : values) putLe16(b, static_cast<uint16_t>(v));
  return b;
}

// A transport on the virtual devices recording from a looped input file,
// with a queue standing in for the Record dialog.
struct RecordingRig {
  explicit RecordingRig(const Bytes& input, const VirtualFaults& faults = {}, std::string temp = "",
                        bool fastClock = true)
      : inputPath(inputDir.file("input.wav")), input(input) {
    // The input file is written before the rig that is given its path.
    writeFile(inputPath, pcmWave(kStereo16, input));
    rig = std::make_unique<TransportRig>(fastClock, inputPath, faults);
    // The default path lies in the rig's own folder, so it can be chosen only once the rig exists.
    tempPath = temp.empty() ? rig->dir.file("~quellix.tmp") : temp;
    recorder = std::make_unique<Recorder>(*rig->transport, tempPath);
    recorder->setDialog(&dialog);
  }
  // The recorder lets go of the dialog queue first, then is destroyed while the transport it
  // refers to is still there.
  ~RecordingRig() {
    recorder->setDialog(nullptr);
    recorder.reset();
  }
  // The looped input's first `n` bytes.
  Bytes inputPrefix(size_t n) const {
    Bytes b(n);
    // The input repeats without a gap: with 3172 bytes of input, byte 3172 is input[0] again.
    for (size_t i = 0; i < n; ++i) b[i] = input[i % input.size()];
    return b;
  }
  // Takes the messages out of the queue, so a second call returns only newer ones.
  std::vector<Message> dialogMessages() {
    std::vector<Message> all;
    Message m;
    while (dialog.tryTake(&m)) all.push_back(m);
    return all;
  }
  // Handles the devices' messages until the recording reports a fault.
  Message waitForFault() {
    Message fault;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If no fault comes,
    // the test is marked failed and an empty message is returned. Messages taken along with the
    // fault are dropped.
    EXPECT_TRUE(rig->pumpUntil([&] {
      for (const Message& m : dialogMessages()) {
        if (m.id == UM_REC_FAULT) {
          fault = m;
          return true;
        }
      }
      return false;
    }));
    return fault;
  }

  // The order of the members matters: inputPath is made from inputDir, and the recorder comes
  // after the transport and the queue it uses, so it would also be destroyed before them.
  TempDir inputDir;
  std::string inputPath;
  Bytes input;
  std::unique_ptr<TransportRig> rig;
  std::string tempPath;
  MessageQueue dialog;
  std::unique_ptr<Recorder> recorder;
};

uint32_t le32(const Bytes& b, size_t at) {
  // The top byte is cast because a byte promotes to int, where shifting 0x80 or more by 24 would
  // reach the sign bit. The caller makes sure that at + 3 is inside the file.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The temporary file is a whole recording of `total` bytes: its header's
// sizes and frame count, and nothing after the data.
void expectWholeRecording(const std::string& path, uint32_t total, uint32_t blockAlign) {
  const Bytes file = readFile(path);
  // Guards the fixed offsets below, the last of which ends at byte 56. A failed ASSERT leaves only
  // this helper, not the test that called it.
  ASSERT_GE(file.size(), 56u);
  EXPECT_EQ(file.size(), 56u + total + (total & 1)) << "nothing is left of an earlier, longer file";
  // The RIFF size leaves out its own first 8 bytes, hence 56 - 8 = 48. It includes the pad byte,
  // which the data size at offset 52 does not.
  EXPECT_EQ(le32(file, 4), 48u + total + (total & 1));
  EXPECT_EQ(le32(file, 44), total / blockAlign) << "the fact chunk's frame count";
  EXPECT_EQ(le32(file, 52), total);
}

}  // namespace

TEST(RecordingLevel, PeakInDecibelsAboveMinusForty) {
  // The results fit 20 * log10(peak / 32768) + 40, cut toward zero: 3277 gives just over 20, 3276
  // gives 19.998 and so 19, and 327 gives -0.02 and so 0. A peak of 1 gives -50, but full silence
  // is 0.
  const LevelCase cases[] = {{32767, 39}, {3277, 20}, {3276, 19}, {328, 0}, {327, 0}, {0, 0}, {1, -50}};
  for (const LevelCase& c : cases) {
    // The peak stands between smaller values, so neither the first nor the last value will do.
    const Bytes b = samples({0, c.peak, static_cast<int16_t>(c.peak / 2)});
    EXPECT_EQ(recordingLevel(b.data(), static_cast<uint32_t>(b.size())), c.level) << c.peak;
  }
  // The largest value is taken, and its magnitude only when every value is
  // below zero.
  const Bytes negative = samples({-3277, -20000, -4000});
  // The largest value is -3277, so the level is that of 3277, not of the louder -20000.
  EXPECT_EQ(recordingLevel(negative.data(), 6), 20);
  const Bytes mixed = samples({-32768, 328});
  // One positive value is enough to hide the -32768: the level is that of 328.
  EXPECT_EQ(recordingLevel(mixed.data(), 4), 0);
  const Bytes loudest = samples({-32768});
  // The magnitude 32768 does not fit in 16 bits, yet it must count as exactly full scale.
  EXPECT_EQ(recordingLevel(loudest.data(), 2), 40);
  // An odd byte at the end is not a value; one byte alone is none.
  const Bytes odd = {0xFF, 0x7F, 0x12};
  EXPECT_EQ(recordingLevel(odd.data(), 3), 39);
  EXPECT_EQ(recordingLevel(odd.data(), 1), 0);
}

TEST(RecordingLevel, KilobytesAreWholeThousands) {
  EXPECT_EQ(recordedKilobytes(1234567), 1234);
  EXPECT_EQ(recordedKilobytes(999), 0);
  // The largest 32-bit count must not turn negative on the way.
  EXPECT_EQ(recordedKilobytes(4294967295u), 4294967);
}

TEST(Recorder, RecordsExactlyWhatTheInputDeliversAndSavesItAsTheCurrentFile) {
  // The length is no multiple of the buffer size, so the input's seam falls at a different place
  // in successive buffers and a lost or repeated buffer shows.
  RecordingRig r(patternBytes(3 * kBuffer + 100, 5));
  ASSERT_TRUE(r.recorder->beforeDialog());
  ASSERT_TRUE(r.recorder->start());
  EXPECT_TRUE(r.recorder->recording());
  // Each buffer sends the dialog two messages, so this waits for 200 buffers.
  ASSERT_TRUE(r.rig->pumpUntil([&] { return r.dialog.size() >= 2 * 200; }));
  r.recorder->stop();
  EXPECT_FALSE(r.recorder->recording());
  r.rig->pumpPending();

  // Read after stop() and the pump, because stopping can still add what the device had filled.
  const uint32_t total = r.recorder->totalBytes();
  EXPECT_GE(total, 200 * kBuffer);
  const Bytes temp = waveData(r.tempPath);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.size(), total);
  // Equal content, not just equal length, proves that no buffer was lost, doubled or swapped.
  EXPECT_EQ(temp, r.inputPrefix(total));
  // In the recording format: 44100 Hz in the format chunk of the 56-byte header.
  const Bytes header = readFile(r.tempPath);
  ASSERT_GE(header.size(), 56u);
  EXPECT_EQ(le32(header, 24), 44100u);
  expectWholeRecording(r.tempPath, total, 4);

  // The dialog heard the level and the kilobytes of every buffer.
  const std::vector<Message> messages = r.dialogMessages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].id, UM_REC_LEVEL);
  EXPECT_EQ(messages[1].id, UM_REC_KBYTES);
  EXPECT_EQ(messages[1].first, 1u);  // 1024 bytes
  // The first level must be computed from the first buffer of the input.
  EXPECT_EQ(messages[0].first, static_cast<uintptr_t>(recordingLevel(r.input.data(), kBuffer)));

  const std::string saved = r.rig->dir.file("take one.wav");
  EXPECT_EQ(r.recorder->save(saved, "take one.wav"), Recorder::SaveResult::Saved);
  EXPECT_EQ(waveData(saved), temp);
  // Saving also makes the new file the transport's current one, under the name passed as the
  // second argument.
  EXPECT_TRUE(r.rig->transport->fileOpen());
  EXPECT_EQ(r.rig->transport->file().fileName(), "take one.wav");
  EXPECT_TRUE(r.rig->view.enabled[CMD_CLOSE]);
  EXPECT_TRUE(r.rig->view.enabled[CMD_SAVE]);
  // The tests pass true after a successful save and false otherwise. Afterwards the input is
  // closed and, with a file kept, an output is open in its format.
  r.recorder->afterDialog(true);
  EXPECT_EQ(r.rig->transport->input(), nullptr);
  ASSERT_NE(r.rig->transport->output(), nullptr);
  EXPECT_EQ(r.rig->transport->output()->format().channels, 2);
  EXPECT_EQ(TransportRig::busyHeaders(r.rig->transport->recordingHeaders()), 0);
  // The temporary file stays until the next recording replaces it.
  EXPECT_FALSE(waveData(r.tempPath).empty());

  // A shorter second take starts a new file and a new count.
  ASSERT_TRUE(r.recorder->beforeDialog());
  ASSERT_TRUE(r.recorder->start());
  // Waits without handling anything, so ten buffers are still in the queue when stop() is called.
  // As none is handed back to the device, the take cannot outgrow the 40 buffers and stays shorter
  // than the first one.
  ASSERT_TRUE(r.rig->waitUntil([&] { return r.rig->window.size() >= 2 * 10; }));
  EXPECT_EQ(r.recorder->stop(), 0);
  r.rig->pumpPending();
  const uint32_t second = r.recorder->totalBytes();
  EXPECT_LT(second, total);
  EXPECT_EQ(waveData(r.tempPath), r.inputPrefix(second));
  expectWholeRecording(r.tempPath, second, 4);
  r.recorder->afterDialog(false);
}

TEST(Recorder, RecordsInTheChosenFormat) {
  RecordingRig r(patternBytes(kBuffer * 4, 8));
  DeviceChoices& choices = r.rig->transport->devices();
  choices.formatCode = 22108;
  // The code only takes effect through this call, which fills in the format. The checks below show
  // the outcome: one channel, 22050 Hz, 8 bits.
  formatFromCode(choices.formatCode, &choices.recordingFormat);
  ASSERT_TRUE(r.recorder->start());
  ASSERT_TRUE(r.rig->pumpUntil([&] { return r.dialog.size() >= 2 * 50; }));
  r.recorder->stop();
  r.rig->pumpPending();
  const uint32_t total = r.recorder->totalBytes();
  const Bytes file = readFile(r.tempPath);
  ASSERT_GE(file.size(), 56u);
  EXPECT_EQ(file[22], 1) << "mono";
  EXPECT_EQ(le32(file, 24), 22050u);
  // One byte per frame, so this equals the sample rate.
  EXPECT_EQ(le32(file, 28), 22050u) << "bytes per second";
  EXPECT_EQ(file[34], 8) << "bits";
  EXPECT_EQ(waveData(r.tempPath).size(), total);
  // With frames of one byte, the frame count equals the byte count.
  expectWholeRecording(r.tempPath, total, 1);
  r.recorder->afterDialog(false);
}

TEST(Recorder, StopAtOnceKeepsOnlyWhatTheDeviceFilled) {
  // At the real pace the reset finds buffers still empty or half filled:
  // only what they hold is kept.
  RecordingRig r(patternBytes(kBuffer * 3, 12), {}, "", /*fastClock=*/false);
  ASSERT_TRUE(r.recorder->start());
  r.recorder->stop();
  r.rig->pumpPending();
  const uint32_t total = r.recorder->totalBytes();
  // Less than the device's 40 buffers could hold, so empty space was not written as sound.
  EXPECT_LT(total, 40 * kBuffer);
  EXPECT_EQ(waveData(r.tempPath), r.inputPrefix(total));
  expectWholeRecording(r.tempPath, total, 4);
  r.recorder->afterDialog(false);
}

TEST(Recorder, AnEndThatCannotBeWrittenKeepsWhatReachedTheDisk) {
  RecordingRig r(patternBytes(kBuffer * 5, 13));
  ASSERT_TRUE(r.recorder->start());
  // Forty buffers recorded and left unhandled: all of them still in the
  // file's 64 KiB buffer, none on the disk.
  ASSERT_TRUE(r.rig->waitUntil([&] { return r.rig->window.size() >= 2 * Transport::kRecordingBuffers; }));
  {
    // The limit covers stop() alone. The 40 * 1024 = 40960 recorded bytes are first written out
    // there, and only part of them fits.
    FileSizeLimit limit(20000);
    EXPECT_EQ(r.recorder->stop(), EFBIG);
  }
  r.rig->pumpPending();
  const Bytes kept = waveData(r.tempPath);
  // 20000 less the 56-byte header is 19944, which is 4986 frames of 4 bytes.
  EXPECT_EQ(kept.size(), 19944u) << "the whole frames of the 20000 bytes that fitted";
  EXPECT_EQ(kept, r.inputPrefix(kept.size()));
  expectWholeRecording(r.tempPath, 19944, 4);
  const std::string saved = r.rig->dir.file("saved.wav");
  // A recording cut short this way can still be saved like any other.
  EXPECT_EQ(r.recorder->save(saved, "saved.wav"), Recorder::SaveResult::Saved);
  EXPECT_EQ(waveData(saved), kept);
  r.recorder->afterDialog(true);
}

TEST(Recorder, StopWithEveryBufferWaitingToBeQueuedStillFinishesTheFile) {
  RecordingRig r(patternBytes(kBuffer * 7, 9));
  ASSERT_TRUE(r.recorder->start());
  // Nothing is handled: the 40 buffers come back and wait in the queue.
  ASSERT_TRUE(r.rig->waitUntil([&] { return r.rig->window.size() >= 2 * Transport::kRecordingBuffers; }));
  r.recorder->stop();
  r.rig->pumpPending();
  const Bytes temp = waveData(r.tempPath);
  ASSERT_FALSE(temp.empty());
  // Exactly 40 buffers: each was filled once and none went back to the device, and stop() wrote
  // them all.
  EXPECT_EQ(temp.size(), Transport::kRecordingBuffers * kBuffer);
  EXPECT_EQ(temp, r.inputPrefix(temp.size()));
  r.recorder->afterDialog(false);
  EXPECT_EQ(TransportRig::busyHeaders(r.rig->transport->recordingHeaders()), 0);
}

TEST(Recorder, AnInputThatCannotOpenLeavesNoTemporaryFile) {
  RecordingRig r(patternBytes(kBuffer, 1));
  // No such device is there, so opening must fail.
  r.rig->transport->devices().selectedInput = 7;
  EXPECT_FALSE(r.recorder->start());
  EXPECT_FALSE(r.recorder->recording());
  ASSERT_EQ(r.rig->prompts.messages.size(), 1u);
  EXPECT_EQ(r.rig->prompts.messages[0].caption, "Input Error");
  // rfind() with position 0 tests only the beginning, which leaves room for the reason after it.
  EXPECT_EQ(r.rig->prompts.messages[0].text.rfind("Could not open input device.  \r\r", 0), 0u);
  struct stat st {};
  // A stat() that fails shows that no file was left behind.
  EXPECT_NE(::stat(r.tempPath.c_str(), &st), 0);
  // Another device may work: Start again records.
  r.rig->transport->devices().selectedInput = kWaveMapper;
  EXPECT_TRUE(r.recorder->start());
  r.recorder->stop();
  r.recorder->afterDialog(false);
}

TEST(Recorder, ATemporaryFileThatCannotBeMadeIsReported) {
  TempDir elsewhere;
  // The folder "missing" is never made, so the file cannot be created.
  RecordingRig r(patternBytes(kBuffer, 1), {}, elsewhere.file("missing/~quellix.tmp"));
  EXPECT_FALSE(r.recorder->start());
  ASSERT_EQ(r.rig->prompts.messages.size(), 1u);
  EXPECT_NE(r.rig->prompts.messages[0].text.find("Could not create the file for the recording"), std::string::npos);
  // A start that fails must not leave the input device open.
  EXPECT_EQ(r.rig->transport->input(), nullptr);
}

TEST(Recorder, ACopyThatFailsKeepsTheRecordingForAnotherName) {
  RecordingRig r(patternBytes(kBuffer * 2, 3));
  ASSERT_TRUE(r.recorder->start());
  ASSERT_TRUE(r.rig->pumpUntil([&] { return r.dialog.size() >= 20; }));
  r.recorder->stop();
  r.rig->pumpPending();
  const Bytes recorded = waveData(r.tempPath);
  ASSERT_FALSE(recorded.empty());

  // The target folder does not exist, so the copy fails while the temporary file stays intact for
  // the second try below.
  EXPECT_EQ(r.recorder->save(r.rig->dir.file("no such folder/take.wav"), "take.wav"),
            Recorder::SaveResult::CopyFailed);
  ASSERT_EQ(r.rig->prompts.messages.size(), 1u);
  EXPECT_NE(r.rig->prompts.messages[0].text.find("It is kept"), std::string::npos);
  EXPECT_FALSE(r.rig->transport->fileOpen());

  // A file of that name is replaced.
  const std::string good = r.rig->dir.file("take.wav");
  // An unrelated file of 5000 bytes takes the name first.
  writeFile(good, Bytes(5000, 0x55));
  EXPECT_EQ(r.recorder->save(good, "take.wav"), Recorder::SaveResult::Saved);
  // The exact size shows that the header and the data are all there is.
  EXPECT_EQ(readFile(good).size(), 56u + recorded.size());
  EXPECT_EQ(waveData(good), recorded);
  r.recorder->afterDialog(true);
}

TEST(Recorder, DiscardDeletesTheTemporaryFile) {
  RecordingRig r(patternBytes(kBuffer, 1));
  ASSERT_TRUE(r.recorder->start());
  ASSERT_TRUE(r.rig->pumpUntil([&] { return r.dialog.size() >= 10; }));
  // Called in place of stop(), while the device is still recording.
  r.recorder->discard();
  EXPECT_FALSE(r.recorder->recording());
  r.rig->pumpPending();
  struct stat st {};
  // Checked after the pump, so buffers that come back late must not bring the file into being
  // again.
  EXPECT_NE(::stat(r.tempPath.c_str(), &st), 0);
  r.recorder->afterDialog(false);
  EXPECT_EQ(TransportRig::busyHeaders(r.rig->transport->recordingHeaders()), 0);
}

TEST(Recorder, AnInputThatFailsKeepsWhatItDeliveredAndTellsTheDialog) {
  VirtualFaults faults;
  // The device delivers 25 buffers and then fails, as the size check below confirms.
  faults.input = parseVirtualFault("fail:25");
  RecordingRig r(patternBytes(kBuffer * 3 + 12, 4), faults);
  ASSERT_TRUE(r.recorder->start());
  // The fault reaches the dialog through the devices' messages, so these must be handled while
  // waiting.
  const Message fault = r.waitForFault();
  EXPECT_EQ(fault.first, kRecordingInputFailed);
  r.recorder->stop();
  r.rig->pumpPending();
  const Bytes temp = waveData(r.tempPath);
  // 25 * 1024 = 25600 bytes: the buffers delivered before the failure are kept in full.
  EXPECT_EQ(temp.size(), 25 * kBuffer);
  EXPECT_EQ(temp, r.inputPrefix(25 * kBuffer));
  r.recorder->afterDialog(false);
  EXPECT_EQ(TransportRig::busyHeaders(r.rig->transport->recordingHeaders()), 0);
}

TEST(Recorder, ADiskThatFillsUpStopsTheRecordingAndKeepsWhatFitted) {
  // Declared first and so destroyed last: the rig goes, then the disk is unmounted, then the
  // folder is removed.
  TempDir place;
  const std::string disk = place.file("disk");
  ::mkdir(disk.c_str(), 0700);
  SmallDisk small(disk, 256 * 1024);
  // Where mounting is not permitted the test is skipped with the reason, not failed.
  if (!small.mounted()) GTEST_SKIP() << small.whyNot();
  RecordingRig r(patternBytes(kBuffer * 5 + 40, 6), {}, disk + "/~quellix.tmp");
  ASSERT_TRUE(r.recorder->start());
  const Message fault = r.waitForFault();
  EXPECT_EQ(fault.first, kRecordingWriteFailed);
  // The second value carries the error number of the failed write.
  EXPECT_EQ(fault.second, static_cast<uintptr_t>(ENOSPC));
  r.recorder->stop();
  r.rig->pumpPending();
  // What reached the disk is a whole recording: the input from its start.
  const Bytes temp = waveData(r.tempPath);
  ASSERT_FALSE(temp.empty());
  // More than one 64 KiB file buffer reached the disk, so the failure came in the middle of a
  // recording and not at its first write.
  EXPECT_GT(temp.size(), 64u * 1024);
  EXPECT_EQ(temp, r.inputPrefix(temp.size()));
  // Outside the small disk, which has no room left for a copy.
  const std::string saved = place.file("saved.wav");
  EXPECT_EQ(r.recorder->save(saved, "saved.wav"), Recorder::SaveResult::Saved);
  EXPECT_EQ(waveData(saved), temp);
  r.recorder->afterDialog(true);
  EXPECT_EQ(TransportRig::busyHeaders(r.rig->transport->recordingHeaders()), 0);
}

TEST(Recorder, BeforeTheDialogAnOpenFileIsAskedAboutAndClosed) {
  RecordingRig r(patternBytes(kBuffer, 1));
  r.rig->openFile(kStereo16, patternBytes(5000, 2));
  // Cancel must leave everything as it was and keep the dialog from opening.
  r.rig->view.answers = {SaveAnswer::Cancel};
  EXPECT_FALSE(r.recorder->beforeDialog());
  EXPECT_TRUE(r.rig->transport->fileOpen());
  // No drops the changes: the file and the output are closed and the dialog may open.
  r.rig->view.answers = {SaveAnswer::No};
  EXPECT_TRUE(r.recorder->beforeDialog());
  EXPECT_FALSE(r.rig->transport->fileOpen());
  EXPECT_EQ(r.rig->transport->output(), nullptr);
  // One question for each call; the first answer is not remembered.
  EXPECT_EQ(r.rig->view.saveQuestions, 2);
}

}  // namespace quellix::test
