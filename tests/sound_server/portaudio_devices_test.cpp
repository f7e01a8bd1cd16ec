// The PortAudio sound system's devices, format checks and silence on stderr,
// with the private PulseAudio daemon running (and once without a server).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/portaudio_sound.h"
#include "platform/wave_device.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Le;
using ::testing::SizeIs;

// Runs the same checks on outputs and inputs: small helpers take a Side and forward to the
// matching SoundSystem call, passing its result code back unchanged. The tests loop over both
// sides and put the side's name in the failure trace. Device ids are positions in the system's
// list, from 0 to the count less one, while kWaveMapper stands for the default device. The later
// tests hold streams themselves, because order matters there: open, start, transfer, stop.
enum class Side { kOutput, kInput };

const char* sideName(Side side) { return side == Side::kOutput ? "output" : "input"; }

uint32_t deviceCount(SoundSystem& system, Side side) {
  return side == Side::kOutput ? system.outputDeviceCount() : system.inputDeviceCount();
}

int deviceName(SoundSystem& system, Side side, uint32_t id, std::string* name) {
  return side == Side::kOutput ? system.outputDeviceName(id, name)
                               : system.inputDeviceName(id, name);
}

int queryFormat(SoundSystem& system, Side side, uint32_t id, const WaveFormat& format) {
  return side == Side::kOutput ? system.queryOutputFormat(id, format)
                               : system.queryInputFormat(id, format);
}

// Opens a stream on the device and closes it again; the result of the open.
int openStream(SoundSystem& system, Side side, uint32_t id, const WaveFormat& format) {
  // The result is taken before the local pointer is destroyed, so a stream that did open is closed
  // on return and the next call finds none left over from this one.
  if (side == Side::kOutput) {
    std::unique_ptr<OutputStream> stream;
    return system.openOutputStream(id, format, &stream);
  }
  std::unique_ptr<InputStream> stream;
  return system.openInputStream(id, format, &stream);
}

// Each name's position in the result is its device id; deviceId() relies on this.
std::vector<std::string> deviceNames(SoundSystem& system, Side side) {
  std::vector<std::string> names;
  for (uint32_t id = 0; id < deviceCount(system, side); ++id) {
    std::string name;
    // A failed lookup is reported but its entry is still pushed, since skipping it would shift the
    // ids of the names after it. ASSERT_EQ could not be used here, as it needs a function
    // returning void.
    EXPECT_EQ(deviceName(system, side, id, &name), DEVICE_OK) << sideName(side) << " " << id;
    names.push_back(name);
  }
  return names;
}

// Exact match; if two devices share a name, the lower id wins.
std::optional<uint32_t> deviceId(SoundSystem& system, Side side, const std::string& wanted) {
  const std::vector<std::string> names = deviceNames(system, side);
  for (uint32_t id = 0; id < names.size(); ++id) {
    if (names[id] == wanted) return id;
  }
  return std::nullopt;
}

constexpr Side kSides[] = {Side::kOutput, Side::kInput};

using PortAudioDevicesTest = SoundServerTest;

TEST_F(PortAudioDevicesTest, ListsThePulseAndDefaultDevicesBothWays) {
  auto system = openPortAudioSoundSystem();
  for (Side side : kSides) {
    SCOPED_TRACE(sideName(side));
    const std::vector<std::string> names = deviceNames(*system, side);
    EXPECT_THAT(names, Contains("pulse"));
    EXPECT_THAT(names, Contains("default"));
    // The limit counts bytes, not characters, so a name with multi-byte characters reaches it
    // sooner.
    EXPECT_THAT(names, Each(SizeIs(Le(SoundSystem::kProductNameLength))));
  }
}

TEST_F(PortAudioDevicesTest, TheDefaultDeviceIsPortAudiosDefaultAndTakesCdFormat) {
  auto system = openPortAudioSoundSystem();
  for (Side side : kSides) {
    SCOPED_TRACE(sideName(side));
    std::string name;
    ASSERT_EQ(deviceName(*system, side, kWaveMapper, &name), DEVICE_OK);
    EXPECT_EQ(name, "default");
    EXPECT_EQ(queryFormat(*system, side, kWaveMapper, cdFormat()), DEVICE_OK);
    EXPECT_EQ(openStream(*system, side, kWaveMapper, cdFormat()), DEVICE_OK);
  }
}

TEST_F(PortAudioDevicesTest, AnIdPastTheListIsRefused) {
  auto system = openPortAudioSoundSystem();
  for (Side side : kSides) {
    const uint32_t count = deviceCount(*system, side);
    // Ids start at 0, so count itself is the first one past the end: with two devices, 2 and 3
    // must fail. The last value sits just below kWaveMapper, so only that exact id may select the
    // default device.
    for (uint32_t id : {count, count + 1, kWaveMapper - 1}) {
      SCOPED_TRACE(std::string(sideName(side)) + " id " + std::to_string(id));
      // A marker value: a refused lookup must leave the caller's string alone.
      std::string name = "unchanged";
      EXPECT_EQ(deviceName(*system, side, id, &name), DEVICE_BAD_ID);
      EXPECT_EQ(name, "unchanged");
      EXPECT_EQ(queryFormat(*system, side, id, cdFormat()), DEVICE_BAD_ID);
      EXPECT_EQ(openStream(*system, side, id, cdFormat()), DEVICE_BAD_ID);
    }
  }
}

struct FormatCase {
  const char* name;
  WaveFormat format;
  int result;
};

// Takes the format by value, so the caller's copy stays as it was. The plain function pointer
// accepts only lambdas without captures.
WaveFormat changed(WaveFormat format, void (*change)(WaveFormat&)) {
  change(format);
  return format;
}

// These results hold for a system opened without everyFormat; with it, 24-bit and float streams
// are accepted. In the last case a 16-bit stereo frame takes 2 * 16 / 8 = 4 bytes, so a block of 2
// contradicts the other fields.
const FormatCase kFormatCases[] = {
    {"8-bit mono 8000", makePcmFormat(8000, 1, 8), DEVICE_OK},
    {"8-bit stereo 22050", makePcmFormat(22050, 2, 8), DEVICE_OK},
    {"16-bit mono 11025", makePcmFormat(11025, 1, 16), DEVICE_OK},
    {"16-bit stereo 48000", makePcmFormat(48000, 2, 16), DEVICE_OK},
    {"float", changed(cdFormat(), [](WaveFormat& f) { f.formatTag = 3; }), DEVICE_BAD_FORMAT},
    {"24-bit", makePcmFormat(kRate, 2, 24), DEVICE_BAD_FORMAT},
    {"3 channels", makePcmFormat(kRate, 3, 16), DEVICE_BAD_FORMAT},
    {"no channels", makePcmFormat(kRate, 0, 16), DEVICE_BAD_FORMAT},
    {"rate 0", makePcmFormat(0, 2, 16), DEVICE_BAD_FORMAT},
    {"block of 2 for 16-bit stereo", changed(cdFormat(), [](WaveFormat& f) { f.blockAlign = 2; }),
     DEVICE_BAD_FORMAT},
};

TEST_F(PortAudioDevicesTest, QueriesAndOpensAgreeOnWhichFormatsAreTaken) {
  auto system = openPortAudioSoundSystem();
  for (Side side : kSides) {
    const std::optional<uint32_t> pulse = deviceId(*system, side, "pulse");
    // Must stop the test on failure, because the loop below dereferences the id.
    ASSERT_TRUE(pulse.has_value()) << sideName(side);
    for (uint32_t id : {kWaveMapper, *pulse}) {
      // Ten formats on two ids and two sides make 40 combinations, and in each the query must
      // predict the result of the open.
      for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(std::string(sideName(side)) + " device " + std::to_string(id) + ": " + c.name);
        EXPECT_EQ(queryFormat(*system, side, id, c.format), c.result);
        EXPECT_EQ(openStream(*system, side, id, c.format), c.result);
      }
    }
  }
}

TEST_F(PortAudioDevicesTest, AStreamNeedsAStart) {
  auto system = openPortAudioSoundSystem();
  std::unique_ptr<OutputStream> output;
  ASSERT_EQ(system->openOutputStream(kWaveMapper, cdFormat(), &output), DEVICE_OK);
  std::unique_ptr<InputStream> input;
  ASSERT_EQ(system->openInputStream(kWaveMapper, cdFormat(), &input), DEVICE_OK);
  // 1024 bytes are 256 whole frames of 4 bytes, so a partial frame cannot be the reason for the
  // refusals.
  uint8_t frames[1024] = {};
  EXPECT_EQ(output->write(frames, sizeof frames), DEVICE_ERROR);
  // With nothing accepted there is nothing left to play, so a loop waiting for drained() would end
  // at once.
  EXPECT_TRUE(output->drained());
  EXPECT_EQ(input->read(frames, sizeof frames), DEVICE_ERROR);
}

// The streams keep PortAudio up: Pa_Terminate closes every open stream, so a
// system that terminated under its streams would leave them dangling.
TEST_F(PortAudioDevicesTest, StreamsOutliveTheirSystem) {
  auto system = openPortAudioSoundSystem();
  std::unique_ptr<OutputStream> output;
  ASSERT_EQ(system->openOutputStream(kWaveMapper, cdFormat(), &output), DEVICE_OK);
  std::unique_ptr<InputStream> input;
  ASSERT_EQ(system->openInputStream(kWaveMapper, cdFormat(), &input), DEVICE_OK);
  // Dropped while both streams are open but not yet started, so start, transfer and stop all have
  // to work without it.
  system.reset();

  // A tenth of a second of silence in 4-byte frames; at 44100 frames a second that is 17640 bytes.
  // The input reuses the buffer later, where only the result of the read matters.
  std::vector<uint8_t> frames(kRate / 10 * 4);
  ASSERT_EQ(output->start(), DEVICE_OK);
  EXPECT_EQ(output->write(frames.data(), static_cast<uint32_t>(frames.size())), DEVICE_OK);
  while (!output->drained()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  output->stop();
  ASSERT_EQ(input->start(), DEVICE_OK);
  EXPECT_EQ(input->read(frames.data(), static_cast<uint32_t>(frames.size())), DEVICE_OK);
  input->stop();
}

// What JACK and ALSA print while PortAudio probes them stays off stderr, also
// at a stream's start, its underrun at the end and its close.
TEST_F(PortAudioDevicesTest, NothingReachesStderr) {
  // Capturing begins before the system is opened, so the probing is covered. The inner block then
  // destroys the stream and the system before the text is read, which brings their closing
  // messages in as well.
  StderrCapture capture(file("stderr.txt"));
  {
    auto system = openPortAudioSoundSystem();
    EXPECT_EQ(system->queryOutputFormat(kWaveMapper, cdFormat()), DEVICE_OK);
    std::unique_ptr<OutputStream> stream;
    ASSERT_EQ(system->openOutputStream(kWaveMapper, cdFormat(), &stream), DEVICE_OK);
    std::vector<uint8_t> frames(kRate / 10 * 4);
    ASSERT_EQ(stream->start(), DEVICE_OK);
    EXPECT_EQ(stream->write(frames.data(), static_cast<uint32_t>(frames.size())), DEVICE_OK);
    while (!stream->drained()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Run dry for a while: ALSA reports the underrun.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(stream->drained());
    stream->stop();
  }
  EXPECT_EQ(capture.text(), "");
}

// Without a server the "pulse" device is not there, and the probing, which
// then fails all the way through JACK and ALSA, stays silent too.
TEST_F(PortAudioDevicesTest, WithoutAServerThereIsNoPulseDeviceAndNoNoise) {
  const char* server = std::getenv("PULSE_SERVER");
  // Copied because setenv() may invalidate the pointer from getenv(). Afterwards the pointer is
  // only compared with null, to tell an unset variable from an empty one.
  const std::string saved = server != nullptr ? server : "";
  // Has to come before the system is opened, so that the probing already sees the changed address.
  setenv("PULSE_SERVER", ("unix:" + file("no-server").string()).c_str(), 1);
  StderrCapture capture(file("stderr.txt"));
  {
    auto system = openPortAudioSoundSystem();
    for (Side side : kSides) {
      SCOPED_TRACE(sideName(side));
      EXPECT_THAT(deviceNames(*system, side), ::testing::Not(Contains("pulse")));
      // A machine with a sound card still has devices; this one has none.
      if (deviceCount(*system, side) == 0) {
        std::string name;
        // With an empty list the default id has no device to stand for, so it is refused like an
        // id out of range.
        EXPECT_EQ(deviceName(*system, side, kWaveMapper, &name), DEVICE_BAD_ID);
        EXPECT_EQ(queryFormat(*system, side, kWaveMapper, cdFormat()), DEVICE_BAD_ID);
        EXPECT_EQ(openStream(*system, side, kWaveMapper, cdFormat()), DEVICE_BAD_ID);
      }
    }
  }
  EXPECT_EQ(capture.text(), "");
  // Puts the variable back for later tests in this process. The checks above are all EXPECTs for
  // this reason: a failing ASSERT would return early and skip this step.
  if (server != nullptr) {
    setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

}  // namespace
}  // namespace quellix::test
