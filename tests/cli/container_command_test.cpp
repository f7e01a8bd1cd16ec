// quellix-render with the containers read and written through libsndfile:
// the source's container by default (FLAC stays FLAC with -d), the output
// name's container with -o, in the nearest sample format it holds and with
// the source's tags, as ffprobe reads them back.

#include <gtest/gtest.h>

#include <string>

#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

struct ContainerCase {
  const char* name;
  std::string make;     // shell commands that write the input in the folder
  std::string args;     // quellix-render's arguments
  std::string output;   // the file the render writes
  int status;           // the command's exit status
  std::string codec;    // ffprobe's codec_name of the output ("" when nothing is written)
  int bits;             // bits of the stored samples; 0 for a lossy codec
  std::string title;    // the title tag the output carries ("" none)
  std::string says;     // part of what the command prints
};
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

constexpr int kFrames = 9600;  // 0.2 s at 48 kHz

// A tone of kFrames frames as SoX writes it with `format` options to `name`.
std::string sox(const std::string& format, const std::string& name) {
  return "sox -n -r 48000 -c 2 " + format + " " + name + " synth 0.2 sine 440 vol 0.5";
}

std::string field(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

class CliContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(CliContainers, WritesTheContainerAndFormatItShould) {
  const ContainerCase& c = GetParam();
  test::TempDir dir;
  const std::string cd = "cd " + test::shellQuoted(dir.path()) + " && ";
  ASSERT_EQ(test::runTool(cd + c.make), 0) << c.make;
  std::string said;
  const int status =
      test::runTool(cd + "mkdir -p out && " + QUELLIX_RENDER_PATH + " -q " + c.args + " 2>&1; echo \"rc=$?\"", &said);
  ASSERT_EQ(status, 0);
  EXPECT_NE(said.find("rc=" + std::to_string(c.status)), std::string::npos) << said;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (c.codec.empty()) {
    EXPECT_EQ(test::runTool("test -e " + test::shellQuoted(dir.file(c.output))), 1 << 8) << "nothing is written";
    return;
  }
  std::string probe;
  ASSERT_EQ(test::runTool("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts,"
                          "bits_per_sample,bits_per_raw_sample:stream_tags:format_tags -of default=nw=1 " +
                              test::shellQuoted(dir.file(c.output)),
                          &probe),
            0);
  probe = "\n" + probe;
  EXPECT_EQ(field(probe, "codec_name"), c.codec) << probe;
  EXPECT_EQ(field(probe, "sample_rate"), "48000") << probe;
  EXPECT_EQ(field(probe, "channels"), "2") << probe;
  if (c.bits != 0) {
    const std::string raw = field(probe, "bits_per_raw_sample");
    EXPECT_EQ(raw.empty() || raw == "N/A" || raw == "0" ? field(probe, "bits_per_sample") : raw,
              std::to_string(c.bits))
        << probe;
    EXPECT_EQ(field(probe, "duration_ts"), std::to_string(kFrames)) << "the same length as the source\n" << probe;
  }
  if (!c.title.empty()) {
    EXPECT_NE(probe.find("=" + c.title + "\n"), std::string::npos) << probe;
  }
}

const std::string kTagged = " -metadata title='Side A' -metadata artist='The Hiss Band' ";

INSTANTIATE_TEST_SUITE_P(
    Files, CliContainers,
    ::testing::Values(
        ContainerCase{"FLAC 24 stays FLAC 24 with its tags under -d",
                      sox("-b 24", "t.wav") + " && ffmpeg -nostdin -loglevel error -i t.wav -c:a flac" + kTagged +
                          "in.flac",
                      "--pop -d out in.flac", "out/in.flac", 0, "flac", 24, "Side A", ""},
        ContainerCase{"AIFF 24 stays AIFF 24 under -d", sox("-b 24", "in.aiff"), "-d out in.aiff", "out/in.aiff", 0,
                      "pcm_s24be", 24, "", ""},
        ContainerCase{"a float WAVE as FLAC is 24-bit", sox("-e floating-point -b 32", "in.wav"),
                      "--noise-reduction -o out/x.flac in.wav", "out/x.flac", 0, "flac", 24, "", ""},
        ContainerCase{"16-bit WAVE as Ogg Vorbis", sox("-b 16", "in.wav"), "-o out/x.ogg in.wav", "out/x.ogg", 0,
                      "vorbis", 0, "", ""},
        ContainerCase{"FLAC tags go on to Ogg Vorbis",
                      sox("-b 16", "t.wav") + " && ffmpeg -nostdin -loglevel error -i t.wav -c:a flac" + kTagged +
                          "in.flac",
                      "-o out/x.oga in.flac", "out/x.oga", 0, "vorbis", 0, "Side A", ""},
        ContainerCase{"FLAC tags go into the WAVE file's LIST/INFO",
                      sox("-b 16", "t.wav") + " && ffmpeg -nostdin -loglevel error -i t.wav -c:a flac" + kTagged +
                          "in.flac",
                      "-o out/x.wav in.flac", "out/x.wav", 0, "pcm_s16le", 16, "Side A", ""},
        ContainerCase{"a WAVE file's LIST/INFO goes into FLAC tags",
                      sox("-b 24", "t.wav") + " && ffmpeg -nostdin -loglevel error -i t.wav -c:a pcm_s24le" +
                          kTagged + "in.wav",
                      "-o out/x.flac in.wav", "out/x.flac", 0, "flac", 24, "Side A", ""},
        ContainerCase{"a .wav holding FLAC renders to WAVE", sox("-b 16 -t flac", "looks.wav"),
                      "-o out/x.wav looks.wav", "out/x.wav", 0, "pcm_s16le", 16, "", ""},
        ContainerCase{"mu-law WAVE renders to 16-bit PCM", sox("-e u-law", "in.wav"), "-d out in.wav", "out/in.wav",
                      0, "pcm_s16le", 16, "", ""},
        ContainerCase{"CAF float stays CAF float", sox("-e floating-point -b 32", "t.wav") +
                                                       " && ffmpeg -nostdin -loglevel error -i t.wav -c:a pcm_f32be in.caf",
                      "-d out in.caf", "out/in.caf", 0, "pcm_f32be", 32, "", ""},
        ContainerCase{"Opus at 44.1 kHz is refused", "sox -n -r 44100 -c 2 -b 16 in.wav synth 0.2 sine 440",
                      "-o out/x.opus in.wav", "out/x.opus", 1, "", 0, "", "Quellix cannot write Opus files"}),
    test::ByName());

}  // namespace
}  // namespace quellix
