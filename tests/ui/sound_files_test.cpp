// The program with the files libsndfile reads: Open lists them, a 24-bit
// FLAC file plays bit for bit through a device that takes 24 bits, Save...
// keeps its container, format and tags, and what cannot be opened is said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/commands.h"
#include "tests/audio/peer_tools.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// Each test drives the whole program through a WindowRig: a tool-made sound file goes in by the
// command line or the Open dialog, and the checks read the recorded dialogs and messages, the
// window title, the transport, and the bytes or ffprobe text of what came out. Dialog answers have
// to be queued in rig.prompts.files before the command that asks for them. The ffmpeg, ffprobe and
// sox programs do the encoding and probing, so the results are judged by something other than the
// program itself.
constexpr int kFrames = 4410;

// A 24-bit stereo 44.1 kHz FLAC file of `source` (raw samples), tagged, written by ffmpeg.
std::string writeFlac(WindowRig& rig, const std::string& name, const Bytes& source) {
  // The raw samples stay behind in the rig's folder as in.raw, and the 24-bit WAVE case encodes
  // from that same file later.
  writeFile(rig.dir.file("in.raw"), source);
  const std::string path = rig.dir.file(name);
  // EXPECT rather than ASSERT, because GoogleTest's fatal checks return without a value and so
  // cannot stand in a function that returns a string.
  EXPECT_EQ(runTool("ffmpeg -nostdin -loglevel error -y -f s24le -ar 44100 -ac 2 -i " +
                    shellQuoted(rig.dir.file("in.raw")) + " -c:a flac -metadata title='Side A' " + shellQuoted(path)),
            0);
  return path;
}

// The texts of a filter list: name, patterns, name, ... up to the empty one.
std::vector<std::string> entries(const char* list) {
  std::vector<std::string> out;
  // Each text ends in its own NUL, so its size plus one leads to the next. The step runs after the
  // body, so out.back() is the text just read. A null list gives no entries.
  for (const char* at = list; at != nullptr && *at; at += out.back().size() + 1) out.emplace_back(at);
  return out;
}

// The virtual devices told to take 24-bit streams.
RigOptions everyFormat() {
  RigOptions options;
  options.everyFormat = true;
  return options;
}

// The filter list holds three pairs of name and patterns, hence six texts, with the names at the
// even places.
TEST(SoundFilesTest, OpenListsEverySoundFileShowsThemFirstAndOpensFlac) {
  WindowRig rig(everyFormat());
  ASSERT_TRUE(rig.start());
  rig.prompts.files = {writeFlac(rig, "take.flac", testSignal(RawSamples::S24, 2, 44100, kFrames))};
  rig.window().sendCommand(CMD_OPEN);
  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  const FileDialogRequest& d = rig.prompts.dialogs[0];
  const std::vector<std::string> list = entries(d.filter);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], "WAVE Audio Files (*.WAV)");
  EXPECT_EQ(list[2], "Sound Files (" + list[3] + ")");
  for (const char* pattern : {"*.WAV", "*.FLAC", "*.AIFF", "*.AIFC", "*.W64", "*.CAF", "*.OGG", "*.OPUS", "*.MP3"}) {
    // Semicolons around both the list and the pattern make this match whole patterns only: "*.AIF"
    // in the list could not pass for "*.AIFF".
    EXPECT_NE((";" + list[3] + ";").find(std::string(";") + pattern + ";"), std::string::npos) << pattern;
  }
  EXPECT_EQ(list[4], "All Files (*.*)");
  // filterIndex counts pairs from zero, so 1 picks text 2, the Sound Files name.
  EXPECT_EQ(list[2], entries(d.filter)[2 * d.filterIndex]) << "the dialog shows Sound Files first";
  // The streamed messages[0] is evaluated only when the check fails, which is when there is a
  // message to index.
  EXPECT_TRUE(rig.prompts.messages.empty()) << rig.prompts.messages[0].text;
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.window().windowTitle().toStdString(), "Quellix - take.flac");
}

// The sound goes from raw samples to FLAC, through the player, and into the file the virtual
// output writes, so equal bytes prove that no step converts them. The rig has to offer every
// format for the device to take 24-bit samples.
TEST(SoundFilesTest, A24BitFlacPlaysBitForBitThroughADeviceThatTakes24Bits) {
  WindowRig rig(everyFormat());
  ASSERT_TRUE(rig.start());
  const Bytes source = testSignal(RawSamples::S24, 2, 44100, kFrames);
  rig.app->parseCommandLine(writeFlac(rig, "take.flac", source));
  ASSERT_TRUE(rig.transport().fileOpen());
  rig.window().sendCommand(CMD_PLAY);
  ASSERT_TRUE(rig.waitFor([&] { return !rig.transport().playing(); }));
  const Bytes file = readFile(rig.outputPath);
  // The size check protects the index below: byte 34 is the low byte of the bits-per-sample field
  // in a plain 44-byte WAVE header.
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(file[34], 24) << "the device was opened for 24-bit samples";
  const Bytes played = rig.played();
  // std::equal reads as many bytes from the played data as the source has (4410 frames of 6 bytes,
  // 26460), so a shorter recording has to stop the test here. Extra bytes after the source are
  // allowed.
  ASSERT_GE(played.size(), source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), played.begin())) << "every module off: the samples as they are";
  EXPECT_TRUE(rig.prompts.messages.empty());
}

struct SaveCase {
  const char* name;
  const char* source;     // "flac": the tagged 24-bit FLAC; "wav": 24-bit WAVE as ffmpeg writes it
  const char* saved;      // the name chosen in the dialog
  const char* extension;  // the dialog's default extension
  const char* filter;     // its first entry
  std::string codec;      // ffprobe's codec_name of the saved file
  const char* bits;       // its bits_per_raw_sample or bits_per_sample ("" for a lossy codec)
  SoundContainer container;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SaveCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SoundFilesSave : public ::testing::TestWithParam<SaveCase> {};

// The dialog's offer is checked against the source, and the result against the chosen name. The
// saved file is judged twice: by ffprobe from outside and by the container the transport reports
// once it has become the current file.
TEST_P(SoundFilesSave, KeepsTheContainerAndSampleFormatOrTakesTheNamesContainer) {
  const SaveCase& c = GetParam();
  WindowRig rig(everyFormat());
  ASSERT_TRUE(rig.start());
  const Bytes source = testSignal(RawSamples::S24, 2, 44100, kFrames);
  // This runs for the WAVE case too, because it also leaves the in.raw that the second ffmpeg call
  // reads.
  std::string path = writeFlac(rig, "take.flac", source);
  if (std::string(c.source) == "wav") {
    path = rig.dir.file("take.wav");
    ASSERT_EQ(runTool("ffmpeg -nostdin -loglevel error -y -f s24le -ar 44100 -ac 2 -i " +
                      shellQuoted(rig.dir.file("in.raw")) + " -c:a pcm_s24le " + shellQuoted(path)),
              0);
  }
  rig.app->parseCommandLine(path);
  ASSERT_TRUE(rig.transport().fileOpen());
  const std::string saved = rig.dir.file(c.saved);
  rig.prompts.files = {saved};
  rig.window().sendCommand(CMD_SAVE);
  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  EXPECT_EQ(rig.prompts.dialogs[0].defaultExtension, c.extension);
  EXPECT_STREQ(rig.prompts.dialogs[0].filter, c.filter);
  EXPECT_TRUE(rig.prompts.messages.empty()) << rig.prompts.messages[0].text;
  std::string probe;
  // With these options ffprobe prints one key=value pair to a line, which is why the searches
  // below end in a newline: "=24" then cannot match a longer number.
  ASSERT_EQ(runTool("ffprobe -v error -show_entries stream=codec_name,bits_per_sample,bits_per_raw_sample,"
                    "duration_ts:stream_tags:format_tags -of default=nw=1 " +
                        shellQuoted(saved),
                    &probe),
            0);
  EXPECT_NE(probe.find("codec_name=" + c.codec + "\n"), std::string::npos) << probe;
  // Depth and exact length are checked only for cases that name a depth; a lossy codec has no
  // sample depth to keep.
  if (*c.bits != 0) {
    // Which of the two fields carries the depth depends on the codec, so either one will do.
    EXPECT_TRUE(probe.find(std::string("bits_per_raw_sample=") + c.bits + "\n") != std::string::npos ||
                probe.find(std::string("bits_per_sample=") + c.bits + "\n") != std::string::npos)
        << probe;
    EXPECT_NE(probe.find("duration_ts=" + std::to_string(kFrames) + "\n"), std::string::npos) << probe;
  }
  // Only the FLAC source was given a title. Searching for the value alone accepts the tag whatever
  // the case of its key, and whether it belongs to the stream or to the whole file.
  if (std::string(c.source) == "flac") {
    EXPECT_NE(probe.find("=Side A\n"), std::string::npos) << probe;
  }
  EXPECT_EQ(rig.window().windowTitle().toStdString(), std::string("Quellix - ") + c.saved);
  EXPECT_EQ(rig.transport().file().container(), c.container);
}

// In the last case the dialog still offers flac, since that follows the source, while the name
// typed with .ogg decides the container and codec written.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundFilesSave,
    ::testing::Values(SaveCase{"FLAC stays 24-bit FLAC with its tags", "flac", "clean.flac", "flac",
                               "FLAC Audio Files (*.flac;*.FLAC)", "flac", "24", SoundContainer::Flac},
                      SaveCase{"24-bit WAVE stays 24-bit WAVE", "wav", "clean.wav", "wav", "WAVE Audio Files (*.WAV)",
                               "pcm_s24le", "24", SoundContainer::Wave},
                      SaveCase{"FLAC saved as .ogg is Ogg Vorbis with its tags", "flac", "clean.ogg", "flac",
                               "FLAC Audio Files (*.flac;*.FLAC)", "vorbis", "", SoundContainer::OggVorbis}),
    ByName());

// The input is made by a function because the parameters exist before the rig does: the test
// passes in its own rig, and the file lands in that rig's folder.
struct RefusalCase {
  const char* name;
  std::function<std::string(WindowRig&)> make;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SoundFilesRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refusal has to give exactly one message and leave the program as if nothing had been opened,
// down to the bare window title.
TEST_P(SoundFilesRefusal, TheMessageBoxSaysWhatIsWrong) {
  const RefusalCase& c = GetParam();
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.prompts.files = {c.make(rig)};
  rig.window().sendCommand(CMD_OPEN);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Quellix");
  EXPECT_EQ(rig.prompts.messages[0].text, c.message);
  EXPECT_FALSE(rig.transport().fileOpen());
  EXPECT_EQ(rig.window().windowTitle().toStdString(), "Quellix");
}

std::string written(WindowRig& rig, const char* name, const Bytes& bytes) {
  writeFile(rig.dir.file(name), bytes);
  return rig.dir.file(name);
}

// A well-formed WAVE file whose fmt chunk names AC-3. The fields follow in WAVEFORMATEX order:
// tag, channels, rate, bytes per second, block size, bits per sample and extra size, 18 bytes in
// all.
Bytes ac3Wave() {
  Bytes fmt;
  putLe16(fmt, 0x2000);
  putLe16(fmt, 2);
  putLe32(fmt, 48000);
  putLe32(fmt, 24000);
  putLe16(fmt, 1536);
  putLe16(fmt, 0);
  putLe16(fmt, 0);
  // The data is two blocks of 1536 bytes filled with one value, not real AC-3 frames, so the
  // message has to come from the header.
  return riffWave({chunk("fmt ", fmt), chunk("data", Bytes(3072, 0x55))});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundFilesRefusal,
    ::testing::Values(
        RefusalCase{"a folder",
                    [](WindowRig& rig) {
                      ::mkdir(rig.dir.file("takes").c_str(), 0700);
                      return rig.dir.file("takes");
                    },
                    "It is a folder, not a file (cannot be opened: Is a directory)."},
        RefusalCase{"an empty file", [](WindowRig& rig) { return written(rig, "empty.wav", {}); },
                    "The file is empty: it holds no audio."},
        RefusalCase{"an encoding nobody here decodes", [](WindowRig& rig) { return written(rig, "ac3.wav", ac3Wave()); },
                    "The WAVE file is encoded as AC-3, which Quellix cannot decode."},
        RefusalCase{"six channels",
                    [](WindowRig& rig) {
                      // A valid 16-bit FLAC file in all but its channel count, so the refusal can
                      // only be about the six channels.
                      const std::string path = rig.dir.file("six.flac");
                      EXPECT_EQ(runTool("sox -n -r 44100 -c 6 -b 16 " + shellQuoted(path) + " synth 0.1 sine 440"), 0);
                      return path;
                    },
                    "The FLAC file cannot be opened by Quellix: 6 channels cannot be processed."}),
    ByName());

}  // namespace
}  // namespace quellix::test
