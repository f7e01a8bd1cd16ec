// Format codes, the device and format lists of the two selection dialogs,
// and what their OK reopens.

#include <gtest/gtest.h>

#include <cstring>

#include "audio/commands.h"
#include "tests/audio/silent_machine.h"
#include "tests/audio/transport_test_support.h"

namespace quellix::test {
namespace {

// A code reads in decimal as rate, channels and bits: 44216 is 44, 2 and 16. The last two numbers
// follow from the others: 2 channels of 16 bits give a block of 4 bytes, and 44100 times 4 gives
// 176400 bytes per second.
struct CodeCase {
  const char* name;
  uint32_t code;
  uint32_t rate;
  uint16_t channels, bits, blockAlign;
  uint32_t bytesPerSecond;
  const char* text;
};

class FormatCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FormatCodes, DecodeAndReadAs) {
  const CodeCase& c = GetParam();
  WaveFormat f{};
  // A marker value that decoding has to leave alone, since it fills in every other field of the
  // record.
  f.extraSize = 77;
  ASSERT_EQ(formatFromCode(c.code, &f), 1);
  EXPECT_EQ(uint16_t{f.formatTag}, WAVE_FORMAT_PCM);
  EXPECT_EQ(uint32_t{f.samplesPerSec}, c.rate);
  EXPECT_EQ(uint16_t{f.channels}, c.channels);
  EXPECT_EQ(uint16_t{f.bitsPerSample}, c.bits);
  EXPECT_EQ(uint16_t{f.blockAlign}, c.blockAlign);
  EXPECT_EQ(uint32_t{f.avgBytesPerSec}, c.bytesPerSecond);
  EXPECT_EQ(uint16_t{f.extraSize}, 77) << "the extra size is the caller's";
  char text[64];
  ASSERT_EQ(formatText(c.code, text, sizeof text), 1);
  EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatCodes,
    ::testing::Values(CodeCase{"Default44216", 44216, 44100, 2, 16, 4, 176400, "44100 Hz, 16-bit Stereo"},
                      CodeCase{"Smallest8108", 8108, 8000, 1, 8, 1, 8000, "8000 Hz, 8-bit Mono"},
                      CodeCase{"Stereo8bit22208", 22208, 22050, 2, 8, 2, 44100, "22050 Hz, 8-bit Stereo"},
                      CodeCase{"Rate48216", 48216, 48000, 2, 16, 4, 192000, "48000 Hz, 16-bit Stereo"},
                      CodeCase{"Rate11116", 11116, 11025, 1, 16, 2, 22050, "11025 Hz, 16-bit Mono"},
                      // Codes outside the table fall to the 11025 rule.
                      CodeCase{"Odd16216", 16216, 11025, 2, 16, 4, 44100, "11025 Hz, 16-bit Stereo"},
                      CodeCase{"Odd32216", 32216, 22050, 2, 16, 4, 88200, "22050 Hz, 16-bit Stereo"}),
    ByName());

// A refusal has to come before the first character is written, which the filled buffer proves. The
// 44216 text has 23 characters and cannot fit in 20; the 8108 text has 19 and fits in 21 with its
// terminator.
TEST(FormatCodes, NeedARecordAndATextOfTwentyOneCharacters) {
  EXPECT_EQ(formatFromCode(44216, nullptr), 0);
  char text[32];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(formatText(44216, text, 20), 0);
  EXPECT_EQ(text[0], 'x') << "nothing written";
  EXPECT_EQ(formatText(44216, nullptr, 32), 0);
  EXPECT_EQ(formatText(8108, text, 21), 1);
  EXPECT_STREQ(text, "8000 Hz, 8-bit Mono");
}

TEST(DeviceSetUp, ListsTheDevicesAndDecodesTheFormat) {
  TransportRig rig;  // runs setUpDevices
  DeviceChoices& d = rig.transport->devices();
  EXPECT_EQ(d.outputNames, std::vector<std::string>{"Virtual Output"});
  EXPECT_EQ(d.inputNames, std::vector<std::string>{"Virtual Input"});
  EXPECT_EQ(d.selectedOutput, kWaveMapper);
  EXPECT_EQ(d.selectedInput, kWaveMapper);
  EXPECT_EQ(d.formatCode, 44216u);
  EXPECT_EQ(uint32_t{d.recordingFormat.samplesPerSec}, 44100u);
  EXPECT_EQ(uint16_t{d.recordingFormat.extraSize}, 0);
  // Index 39 is checked for a buffer and for its user value, which equals the header's own index.
  // Play-through headers have larger buffers of 10240 bytes, ten times the 1024-byte playback
  // block.
  EXPECT_NE(rig.transport->playbackHeaders()[39].data, nullptr);
  EXPECT_EQ(rig.transport->playbackHeaders()[39].user, 39u);
  EXPECT_EQ(rig.transport->playThroughHeaders()[9].bufferLength, 10240u);
}

// Builds the transport by hand because the rig runs the set-up itself. A SilentMachine left as
// constructed makes setUpDevices return 0.
TEST(DeviceSetUp, FailsWithoutAnOutputDevice) {
  SilentMachine sound;
  Processor processor;
  MessageQueue window;
  RecordingPrompts prompts;
  RecordingView view;
  Transport transport(sound, processor, window, prompts, view);
  EXPECT_EQ(setUpDevices(transport), 0);
}

// The name outranks the number, because a device can move in the list between runs. The number
// decides between devices of one name, and serves alone when the name is empty or matches nothing.
// A number past the list gives the default if a name was stored, but is kept if there was none.
TEST(StoredDevices, AreChosenByNameThenByNumber) {
  // Names as PortAudio lists them; two cards of one kind share a name.
  const std::vector<std::string> names = {"pulse", "USB Audio", "default", "USB Audio"};
  struct Case {
    const char* what;
    StoredDevice stored;
    uint32_t chosen;
  };
  const Case cases[] = {
      {"the name where the device moved", {0, "default"}, 2},
      {"of two of one name, the one at the number", {3, "USB Audio"}, 3},
      {"of two of one name, the first when the number is another's", {0, "USB Audio"}, 1},
      {"a name no device has: the device at the number", {0, "Virtual Output"}, 0},
      {"a name no device has and a number past the list: the default", {7, "Virtual Output"}, kWaveMapper},
      {"no name (older preferences): the number", {1, ""}, 1},
      {"no name and a number past the list: kept, to be reported when opened", {4, ""}, 4},
      {"the default device", {kWaveMapper, ""}, kWaveMapper},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseStoredDevice(names, c.stored), c.chosen) << c.what;
  EXPECT_EQ(chooseStoredDevice({}, {0, "pulse"}), kWaveMapper) << "no devices";
}

// Item 0 is the default entry, so device n stands at item n + 1: device 0 is expected at item 1. A
// number that no device has selects item 0.
struct ListCase {
  const char* name;
  uint32_t selected;
  size_t expectedItem;
};

class DeviceLists : public ::testing::TestWithParam<ListCase> {};

// Both lists are built from the same selected number, so one loop checks what they have in common
// and only the device names are compared apart.
TEST_P(DeviceLists, HoldTheDefaultEntryThenTheDevices) {
  TransportRig rig;
  DeviceChoices& d = rig.transport->devices();
  d.selectedOutput = GetParam().selected;
  d.selectedInput = GetParam().selected;
  for (const SelectionList& list : {outputDeviceList(*rig.sound, d), inputDeviceList(*rig.sound, d)}) {
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].text, "System Default Device");
    EXPECT_EQ(list.items[0].data, kWaveMapper);
    EXPECT_EQ(list.items[1].data, 0u);
    EXPECT_EQ(list.selected, GetParam().expectedItem);
  }
  EXPECT_EQ(outputDeviceList(*rig.sound, d).items[1].text, "Virtual Output");
  EXPECT_EQ(inputDeviceList(*rig.sound, d).items[1].text, "Virtual Input");
}

INSTANTIATE_TEST_SUITE_P(Selections, DeviceLists,
                         ::testing::Values(ListCase{"Default", kWaveMapper, 0},
                                           ListCase{"FirstDevice", 0, 1},
                                           ListCase{"DeviceNoLongerThere", 5, 0}),
                         ByName());

TEST(RecordingFormats, ListsWhatTheInputTakesAndSelectsTheCurrentCode) {
  TransportRig rig;
  DeviceChoices& d = rig.transport->devices();
  SelectionList list = recordingFormatList(*rig.sound, d);
  ASSERT_EQ(list.items.size(), kFormatCodes.size());
  // The input accepts every format here, so list positions and table positions agree; the later
  // steps of this test depend on that no longer holding.
  for (size_t i = 0; i < list.items.size(); ++i) EXPECT_EQ(list.items[i].data, kFormatCodes[i]);
  EXPECT_EQ(list.items[15].text, "44100 Hz, 16-bit Stereo");
  EXPECT_EQ(list.selected, 15u);

  list.selected = 9;  // 22208
  // Accepting takes the code from the selected item's data and decodes it into the recording
  // format, so the code and the record change together.
  EXPECT_EQ(acceptRecordingFormat(d, list), 1);
  EXPECT_EQ(d.formatCode, 22208u);
  EXPECT_EQ(uint32_t{d.recordingFormat.samplesPerSec}, 22050u);
  EXPECT_EQ(uint16_t{d.recordingFormat.blockAlign}, 2);
  EXPECT_EQ(recordingFormatList(*rig.sound, d).selected, 9u);

  d.formatCode = 12345;  // not in the table: the first entry
  EXPECT_EQ(recordingFormatList(*rig.sound, d).selected, 0u);

  // An input that records 16-bit only: the list skips the 8-bit formats and
  // the selection is the code's place in the list.
  rig.sound->inputTakes = [](const WaveFormat& f) { return f.bitsPerSample == 16; };
  d.formatCode = 44216;
  list = recordingFormatList(*rig.sound, d);
  ASSERT_EQ(list.items.size(), 10u);
  EXPECT_EQ(list.items[0].data, 8116u);
  EXPECT_EQ(list.selected, 7u);
  EXPECT_EQ(list.items[list.selected].data, 44216u);
  // With the filter removed, the empty list in the next step can only come from the missing
  // device.
  rig.sound->inputTakes = nullptr;

  d.selectedInput = 4;  // no such device: nothing to choose, OK changes nothing
  d.formatCode = 22208;
  list = recordingFormatList(*rig.sound, d);
  EXPECT_TRUE(list.items.empty());
  // An empty list has no selected item to read, so accepting must not index it; it still returns 1
  // and the code stays at 22208.
  EXPECT_EQ(acceptRecordingFormat(d, list), 1);
  EXPECT_EQ(d.formatCode, 22208u);
}

// The open counters of the sound machine are running totals. Play-through opens input and output
// once each, and the second command turns it off again. Opening the file then brings the output to
// 2, and accepting the same devices must leave it there.
TEST(IoDevices, UnchangedChoiceReopensNothing) {
  TransportRig rig;
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough());
  EXPECT_EQ(acceptIoDevices(*rig.transport, kWaveMapper, kWaveMapper), 1);
  EXPECT_EQ(rig.sound->inputOpens, 1);
  EXPECT_EQ(rig.sound->outputOpens, 1);
  rig.transport->playThroughCommand();

  rig.openFile(makePcmFormat(22050, 1, 8), patternBytes(4096));
  EXPECT_EQ(acceptIoDevices(*rig.transport, kWaveMapper, kWaveMapper), 1);
  EXPECT_EQ(rig.sound->outputOpens, 2);
  EXPECT_TRUE(rig.prompts.messages.empty());
}

// The reopened output has to take the format of the open file, 22050 Hz mono, and not the
// recording format that play-through would use.
TEST(IoDevices, ChangedOutputReopensItForTheOpenFile) {
  TransportRig rig;
  rig.openFile(makePcmFormat(22050, 1, 8), patternBytes(4096));
  EXPECT_EQ(acceptIoDevices(*rig.transport, kWaveMapper, 0), 1);
  EXPECT_EQ(rig.sound->outputOpens, 2);
  EXPECT_EQ(rig.sound->inputOpens, 0) << "no play-through: the input stays closed";
  EXPECT_EQ(rig.transport->devices().selectedOutput, 0u);
  ASSERT_NE(rig.transport->output(), nullptr);
  EXPECT_EQ(rig.transport->output()->format().samplesPerSec, 22050u);
  EXPECT_EQ(rig.transport->output()->format().channels, 1);
  EXPECT_TRUE(rig.prompts.messages.empty());
  // Play finds the new device open.
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  // The 4096 bytes fill four blocks of 1024, and a fifth block of the same size is still played
  // before playback ends.
  EXPECT_EQ(rig.played().size(), 5u * 1024);
}

// The choice is accepted with 1 even though device 6 cannot be opened. The failure is told through
// a message, the file stays open and the output pointer is null, a state that the play command
// must tolerate.
TEST(IoDevices, OutputThatCannotOpenLeavesTheFileWithoutADevice) {
  TransportRig rig;
  rig.openFile(makePcmFormat(44100, 2, 16), patternBytes(4096));
  EXPECT_EQ(acceptIoDevices(*rig.transport, kWaveMapper, 6), 1);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Output Error");
  EXPECT_EQ(rig.prompts.messages[0].text, "Could not open output device");
  EXPECT_TRUE(rig.transport->fileOpen());
  EXPECT_EQ(rig.transport->output(), nullptr);
  rig.transport->playCommand();  // nothing to play on
  EXPECT_FALSE(rig.transport->playing());
  // Choosing a working device again brings playback back.
  EXPECT_EQ(acceptIoDevices(*rig.transport, kWaveMapper, kWaveMapper), 1);
  rig.transport->playCommand();
  EXPECT_TRUE(rig.transport->playing());
}

// With neither a file nor play-through there is no format to open a device for, so the numbers are
// only stored for a later open.
TEST(IoDevices, NothingOpenStoresTheChoiceOnly) {
  TransportRig rig;
  EXPECT_EQ(acceptIoDevices(*rig.transport, 0, 0), 1);
  EXPECT_EQ(rig.transport->devices().selectedInput, 0u);
  EXPECT_EQ(rig.transport->devices().selectedOutput, 0u);
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_EQ(rig.transport->input(), nullptr);
}

// Play-through has already opened each side once, so an expected count of 2 means that the side
// was reopened and 1 that it was left running.
struct ReopenCase {
  const char* name;
  uint32_t input, output;
  int inputOpens, outputOpens;  // after the opening of play-through
};

class IoDevicesInPlayThrough : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(IoDevicesInPlayThrough, ReopenWhatChangedInTheRecordingFormat) {
  TransportRig rig;
  // A list with one entry is enough to set the format: 22108 stands for 22050 Hz, mono, 8-bit. It
  // differs from the default 44216, so a device reopened in the wrong format shows.
  acceptRecordingFormat(rig.transport->devices(), SelectionList{{ListItem{"", 22108}}, 0});
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough());
  EXPECT_EQ(acceptIoDevices(*rig.transport, GetParam().input, GetParam().output), 1);
  EXPECT_EQ(rig.sound->inputOpens, GetParam().inputOpens);
  EXPECT_EQ(rig.sound->outputOpens, GetParam().outputOpens);
  ASSERT_NE(rig.transport->input(), nullptr);
  ASSERT_NE(rig.transport->output(), nullptr);
  EXPECT_EQ(rig.transport->input()->format().samplesPerSec, 22050u);
  EXPECT_EQ(rig.transport->output()->format().bitsPerSample, 8);
  EXPECT_TRUE(rig.prompts.messages.empty());
  // Both stream.
  rig.transport->playCommand();
  // Waits for four play-through buffers of 10240 bytes. One buffer could pass without proving that
  // the headers are handed round again after the reopening.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.played().size() >= 4 * 10240; }));
  rig.transport->stopCommand(0);
  rig.pumpPending();
  // The count is taken after the pending messages have been handled, when no header may still be
  // held by a device.
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, IoDevicesInPlayThrough,
                         ::testing::Values(ReopenCase{"Both", 0, 0, 2, 2},
                                           ReopenCase{"InputOnly", 0, kWaveMapper, 2, 1},
                                           ReopenCase{"OutputOnly", kWaveMapper, 0, 1, 2}),
                         ByName());

// The set-up runs again after the input has been taken away. Unlike a missing output, a missing
// input is not a failure, so it returns 1 and the list keeps its default entry.
TEST(IoDevices, WithoutInputDevicesTheListHoldsTheDefaultEntryOnly) {
  TransportRig rig;
  rig.sound->noInputDevice = true;
  ASSERT_EQ(setUpDevices(*rig.transport), 1);
  const SelectionList list = inputDeviceList(*rig.sound, rig.transport->devices());
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].data, kWaveMapper);
  EXPECT_EQ(list.selected, 0u);
}

}  // namespace
}  // namespace quellix::test
