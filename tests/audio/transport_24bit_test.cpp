// 24-bit streams through the transport on the virtual devices: file playback
// and recording in buffers of whole frames, processed in the stream's format.
#include <gtest/gtest.h>

#include "audio/recorder.h"
#include "tests/audio/file_test_support.h"
#include "tests/audio/transport_test_support.h"

namespace quellix::test {
namespace {

const WaveFormat kStereo24 = makePcmFormat(44100, 2, 24);
// The whole frames of a 1024-byte buffer: 170 frames of 6 bytes.
constexpr size_t kBuffer24 = 1020;

// The engine on the same stream, as the transport runs it: whole-frame
// buffers, silence after the data, a Reset before the last buffer.
Bytes expectedPlayback24(const Bytes& data) {
  Processor p;
  configureForTest(p);
  EXPECT_EQ(p.SetStreamFormat(&kStereo24), 0);
  p.Reset();
  Bytes out;
  for (size_t pos = 0;; pos += kBuffer24) {
    Bytes block(kBuffer24, 0);
    const size_t filled = std::min(kBuffer24, data.size() - pos);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), filled, block.begin());
    if (filled < kBuffer24) p.Reset();
    p.Process(block.data(), static_cast<int32_t>(kBuffer24), block.data());
    out.insert(out.end(), block.begin(), block.end());
    if (filled < kBuffer24) return out;
  }
}

TEST(Transport24Bit, AFilePlaysInWholeFramesThroughTheChainInItsFormat) {
  TransportRig rig(true, "", {}, /*everyFormat=*/true);
  // 3000 frames: neither a whole number of 1024-byte nor of 1020-byte buffers.
  const Bytes data = patternBytes(3000 * 6, 3);
  rig.openFile(kStereo24, data);
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpPending();
  const Bytes played = rig.played();
  EXPECT_EQ(played.size() % kBuffer24, 0u) << "no buffer split a frame";
  EXPECT_EQ(played, expectedPlayback24(data));
  EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(Transport24Bit, PlayThroughProcessesWholeFrameBuffersInTheRecordingFormat) {
  // 10240 bytes hold no whole number of 6-byte frames: buffers of 10236.
  constexpr size_t kThrough24 = Transport::kPlayThroughBufferBytes - Transport::kPlayThroughBufferBytes % 6;
  TempDir inputDir;
  const Bytes input = patternBytes(2 * kThrough24 + 600, 5);
  writeFile(inputDir.file("input.wav"), pcmWave(kStereo24, input));
  TransportRig rig(true, inputDir.file("input.wav"), {}, /*everyFormat=*/true);
  DeviceChoices& choices = rig.transport->devices();
  choices.formatCode = 44224;
  formatFromCode(choices.formatCode, &choices.recordingFormat);
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough());
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 8 * kThrough24; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  const Bytes played = rig.played();
  ASSERT_EQ(played.size() % kThrough24, 0u);
  // The engine on the looped input, buffer by buffer.
  Processor p;
  configureForTest(p);
  ASSERT_EQ(p.SetStreamFormat(&kStereo24), 0);
  p.Reset();
  Bytes expected(played.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = input[i % input.size()];
  for (size_t at = 0; at < expected.size(); at += kThrough24) {
    p.Process(expected.data() + at, static_cast<int32_t>(kThrough24), expected.data() + at);
  }
  EXPECT_EQ(played, expected);
}

TEST(Transport24Bit, RecordsA24BitFileOfWholeFrames) {
  TempDir inputDir;
  Bytes input;
  for (int i = 0; i < 2000; ++i) {
    putLe16(input, static_cast<uint16_t>(i * 37));
    input.push_back(static_cast<uint8_t>(i));
    putLe16(input, static_cast<uint16_t>(-i * 11));
    input.push_back(static_cast<uint8_t>(i >> 3));
  }
  writeFile(inputDir.file("input.wav"), pcmWave(kStereo24, input));
  TransportRig rig(true, inputDir.file("input.wav"), {}, /*everyFormat=*/true);
  DeviceChoices& choices = rig.transport->devices();
  choices.formatCode = 44224;
  formatFromCode(choices.formatCode, &choices.recordingFormat);
  Recorder recorder(*rig.transport, rig.dir.file("~quellix.tmp"));
  MessageQueue dialog;
  recorder.setDialog(&dialog);
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(rig.pumpUntil([&] { return recorder.totalBytes() >= 3 * kBuffer24; }));
  recorder.stop();
  rig.pumpPending();
  const uint32_t total = recorder.totalBytes();
  EXPECT_EQ(total % 6, 0u);
  const Bytes file = readFile(rig.dir.file("~quellix.tmp"));
  ASSERT_GE(file.size(), 56u);
  EXPECT_EQ(file[34], 24) << "bits";
  EXPECT_EQ(file[32], 6) << "block alignment";
  const Bytes data = waveData(rig.dir.file("~quellix.tmp"));
  ASSERT_EQ(data.size(), total);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], input[i % input.size()]) << i;
  recorder.afterDialog(false);
  recorder.setDialog(nullptr);
}

}  // namespace
}  // namespace quellix::test
