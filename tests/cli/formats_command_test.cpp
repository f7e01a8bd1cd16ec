// quellix-render against the real tools: files SoX and ffmpeg write in every
// layout are rendered to the same format and length (as SoX and ffprobe
// read them back), metadata is carried, standard input and output work in
// pipelines, and files that cannot be rendered are named with their cause.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

// Drives the built program through bash scripts, each run in its own temporary folder, and judges
// it by exit status, printed text and the files left behind. shell() is the one way in: it writes
// the script, runs it and returns a Ran. The tests make their input with outside tools or from
// bytes in memory, render it, then let those tools describe both input and output so that the two
// descriptions can be compared. Tests that need the tools skip when they are absent.
struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `script` with bash (pipefail) in `dir`; the command is $R.
Ran shell(const test::TempDir& dir, const std::string& script) {
  {
    // The inner block closes the stream, which flushes the script to disk before bash opens it.
    std::ofstream f(dir.file("run.sh"));
    // pipefail makes a failure in any stage of a pipeline count, so a render that fails ahead of
    // sox or ffmpeg is not hidden by their success. The folder and program paths stand in single
    // quotes, so neither may contain one.
    f << "set -o pipefail\ncd '" << dir.path() << "'\nR='" << QUELLIX_RENDER_PATH << "'\n" << script << "\n";
  }
  Ran r;
  FILE* p = ::popen(("bash " + dir.file("run.sh") + " 2>&1").c_str(), "r");
  // Status keeps its initial -1 here, which no expected exit status equals.
  if (p == nullptr) return r;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, p)) > 0) r.output.append(block, n);
  // pclose waits for bash and gives a wait status, not an exit code, so it has to be unpacked. If
  // bash itself is ended by a signal the result is -1; a command that dies inside the script shows
  // up as bash's own 128 + signal.
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The && chain stops at the first tool that is not on the path, so status 0 means all three were
// found.
bool haveTools() {
  test::TempDir dir;
  return shell(dir, "command -v sox && command -v ffmpeg && command -v ffprobe").status == 0;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body; inside a helper function it would leave only the helper and the test would run
// on.
#define REQUIRE_TOOLS() \
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg and ffprobe are needed (scripts/deps/formats.txt)"

// What SoX says of a file's format and length.
std::string soxInfo(const test::TempDir& dir, const std::string& file) {
  // The grep keeps only lines that must agree between source and render. The file name and file
  // size that SoX also prints would differ and are dropped, so two results can be compared as
  // whole strings.
  return shell(dir, "sox --i " + file + " | grep -E '^(Channels|Sample Rate|Precision|Duration|Sample Encoding)'")
      .output;
}

// The name labels the case in test output, and the command must leave its result as in.wav, the
// file the test renders.
struct ToolFile {
  const char* name;
  const char* make;  // writes in.wav
};
void PrintTo(const ToolFile& c, std::ostream* os) { *os << c.name; }

class ToolFiles : public ::testing::TestWithParam<ToolFile> {};

// Several processing stages run at once, so the samples may change while channels, rate,
// precision, encoding and duration may not.
TEST_P(ToolFiles, RenderToTheSameFormatAndLength) {
  REQUIRE_TOOLS();
  test::TempDir dir;
  ASSERT_EQ(shell(dir, GetParam().make).status, 0);
  const Ran r = shell(dir, "$R --noise-reduction --pop --filters --hum50 -o out.wav in.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  // A successful render prints nothing, so even a stray warning on standard error fails the case.
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(soxInfo(dir, "out.wav"), soxInfo(dir, "in.wav"));
  // SoX and ffprobe are both asked because they read the header independently. The trailing space
  // lets a file name be appended.
  const std::string probe = "ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,bits_per_sample ";
  EXPECT_EQ(shell(dir, probe + "out.wav").output, shell(dir, probe + "in.wav").output);
}

// Only the input half of an ffmpeg command: the caller appends the codec, the tags and the output
// name, hence the space at the end.
const char* const kSine = "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5' ";

// The rows range from 8-bit at 8 kHz to 64-bit float, and from one channel to six. The last forces
// an RF64 header onto a 1.5 second file, so that layout is tested without writing gigabytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ToolFiles,
    ::testing::Values(
        ToolFile{"SoX 24-bit stereo 96 kHz", "sox -n -b 24 -r 96000 -c 2 in.wav synth 1.5 sine 1000 vol 0.5"},
        ToolFile{"SoX 32-bit integer", "sox -n -b 32 -r 44100 -c 2 in.wav synth 1.5 pinknoise vol 0.3"},
        ToolFile{"SoX float", "sox -n -e floating-point -b 32 -r 48000 in.wav synth 1.5 sine 300"},
        ToolFile{"SoX float64", "sox -n -e floating-point -b 64 -r 44100 -c 2 in.wav synth 1.5 sine 300"},
        ToolFile{"SoX 8-bit", "sox -n -b 8 -r 8000 in.wav synth 1.5 sine 300"},
        ToolFile{"ffmpeg 16-bit 96 kHz EXTENSIBLE", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5:"
                                                    "sample_rate=96000' -ac 2 -c:a pcm_s16le in.wav"},
        ToolFile{"ffmpeg 24-bit", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5' -c:a pcm_s24le in.wav"},
        ToolFile{"ffmpeg six channels float", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5' -ac 6 "
                                              "-c:a pcm_f32le in.wav"},
        ToolFile{"ffmpeg float64", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5' -c:a pcm_f64le in.wav"},
        ToolFile{"ffmpeg RF64", "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=1.5' -c:a pcm_s24le "
                                "-f wav -rf64 always in.wav"}),
    test::ByName());

TEST(CliMetadata, InfoAndBroadcastChunksAreCarriedAndTheHistoryGrows) {
  REQUIRE_TOOLS();
  test::TempDir dir;
  // The source is mono at 44100 Hz, sine's default rate, in 24 bits. Those are the values expected
  // later in the line added to the coding history: F=44100,W=24,M=mono.
  ASSERT_EQ(shell(dir, std::string(kSine) +
                           "-c:a pcm_s24le -metadata title='Take 1' -metadata artist='The Quartet' "
                           "-write_bext 1 -metadata originator='Sound Archive' "
                           "-metadata coding_history='A=ANALOGUE,M=stereo,T=Studer A80' in.wav")
                .status,
            0);
  // One source gives two renders, so the only reason for tags to be missing from bare.wav is
  // --strip-metadata.
  ASSERT_EQ(shell(dir, "$R --pop -o out.wav in.wav && $R --strip-metadata -o bare.wav in.wav").status, 0);
  const std::string tags = "ffprobe -v error -show_entries format_tags ";
  const std::string out = shell(dir, tags + "out.wav").output;
  EXPECT_NE(out.find("TAG:title=Take 1"), std::string::npos) << out;
  EXPECT_NE(out.find("TAG:artist=The Quartet"), std::string::npos) << out;
  EXPECT_NE(out.find("TAG:encoded_by=Sound Archive"), std::string::npos) << out;  // ffprobe's name for the originator
  // The source's history line must survive next to the new one; growing means adding, not
  // replacing.
  EXPECT_NE(out.find("A=ANALOGUE,M=stereo,T=Studer A80"), std::string::npos) << out;
  EXPECT_NE(out.find("A=PCM,F=44100,W=24,M=mono,T=Quellix"), std::string::npos) << out;
  const std::string bare = shell(dir, tags + "bare.wav").output;
  EXPECT_EQ(bare.find("title"), std::string::npos) << bare;
  // Dropping the metadata must leave the audio format and the length alone.
  EXPECT_EQ(soxInfo(dir, "bare.wav"), soxInfo(dir, "in.wav"));
}

// Cue points with their labels (which neither SoX nor ffmpeg keeps) come
// through byte for byte, as Python's own RIFF walk reads them back.
TEST(CliMetadata, CuePointsAndLabelsComeThroughByteForByte) {
  REQUIRE_TOOLS();
  test::TempDir dir;
  // Starts at byte 12, past RIFF, the size and WAVE. Each step is 8 header bytes plus the data
  // plus a pad byte when the size is odd: a chunk of 9 bytes moves the position by 18. Without the
  // pad, every chunk after an odd one would be misread.
  const std::string walk =
      "import struct, sys\n"
      "def chunks(path):\n"
      "    b = open(path, 'rb').read()\n"
      "    at, out = 12, []\n"
      "    while at + 8 <= len(b):\n"
      "        cid, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]\n"
      "        out.append((cid, b[at + 8:at + 8 + size]))\n"
      "        at += 8 + size + (size & 1)\n"
      "    return out\n";
  {
    // Saved as a file because both Python snippets below load it with exec; shell() changes into
    // this folder first, so the bare name is found.
    std::ofstream f(dir.file("walk.py"));
    f << walk;
  }
  // SoX's 24-bit file with a cue chunk of two points and their labels added.
  const std::string addCues =
      "sox -n -b 24 -r 48000 -c 2 plain.wav synth 1 sine 440 && python3 -c \"\n"
      "import struct; exec(open('walk.py').read())\n"
      "cs = chunks('plain.wav')\n"
      "cue = struct.pack('<I', 2) + b''.join(struct.pack('<II4sIII', i + 1, p, b'data', 0, 0, p) for i, p in enumerate((1000, 30000)))\n"
      "labl = lambda i, t: b'labl' + struct.pack('<I', 4 + len(t)) + struct.pack('<I', i) + t + (b'\\\\0' if len(t) % 2 else b'')\n"
      "adtl = b'adtl' + labl(1, b'verse') + labl(2, b'chorus')\n"
      "extra = [(b'cue ', cue), (b'LIST', adtl)]\n"
      "body = b'WAVE' + b''.join(c + struct.pack('<I', len(d)) + d + (b'\\\\0' if len(d) % 2 else b'') for c, d in cs + extra)\n"
      "open('in.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)\n"
      "\"";
  // The four backslashes in the source reach bash as two and Python as one, giving a NUL pad byte.
  // The label 'verse' has 5 letters and needs that pad, 'chorus' has 6 and does not, so both
  // paddings are tried. The cue points, 1000 and 30000, lie inside the 48000 frames of the
  // one-second file.
  ASSERT_EQ(shell(dir, addCues).status, 0);
  ASSERT_EQ(shell(dir, "$R --noise-reduction --pop -o out.wav in.wav").status, 0);
  // The lists are compared in file order and with their full contents. Requiring two chunks keeps
  // the test from passing when both lists are empty, and a failed assert makes Python exit with a
  // non-zero status.
  const Ran same = shell(dir, "python3 -c \"\n"
                              "exec(open('walk.py').read())\n"
                              "want = [c for c in chunks('in.wav') if c[0] in (b'cue ', b'LIST')]\n"
                              "got = [c for c in chunks('out.wav') if c[0] in (b'cue ', b'LIST')]\n"
                              "print(len(want), len(got)); assert want == got and len(want) == 2\n"
                              "\"");
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_EQ(soxInfo(dir, "out.wav"), soxInfo(dir, "in.wav"));
}

TEST(CliPipes, StandardInputAndOutputWorkInPipelines) {
  REQUIRE_TOOLS();
  test::TempDir dir;
  ASSERT_EQ(shell(dir, "sox -n -b 24 -r 48000 -c 2 in.wav synth 2 sine 1000 vol 0.5").status, 0);
  // A stream from SoX (whose header declares hours) renders whole, with no warning.
  Ran r = shell(dir, "sox -n -b 16 -r 44100 -t wav - synth 1 sine 500 | $R --pop - -o fromPipe.wav");
  EXPECT_EQ(r.status, 0) << r.output;
  // Only the program's own name is looked for, because whatever SoX writes to standard error lands
  // in the same text.
  EXPECT_EQ(r.output.find("quellix-render"), std::string::npos) << r.output;
  // One second at 44100 Hz must come out as exactly 44100 samples, whatever length the stream's
  // header declared.
  EXPECT_NE(soxInfo(dir, "fromPipe.wav").find("44100 samples"), std::string::npos);
  // A named pipe (here bash's process substitution) is read as a stream too.
  r = shell(dir, "$R --pop <(sox -n -b 16 -r 44100 -t wav - synth 1 sine 500) -o fromFifo.wav");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(soxInfo(dir, "fromFifo.wav"), soxInfo(dir, "fromPipe.wav"));

  // To a pipe: the same samples as the file render, read by SoX and ffmpeg.
  ASSERT_EQ(shell(dir, "$R --pop -o file.wav in.wav && $R --pop -o - in.wav | sox -t wav - piped.wav").status, 0);
  // Converting both to headerless samples first leaves cmp with audio alone, so header differences
  // between a streamed and a seekable file do not matter.
  EXPECT_EQ(shell(dir, "sox piped.wav -t raw a.raw && sox file.wav -t raw b.raw && cmp a.raw b.raw").status, 0);
  // s24le is the format in.wav already has, so ffmpeg passes the samples on without rounding and a
  // byte comparison is fair.
  r = shell(dir, "$R --pop -o - in.wav | ffmpeg -v error -f wav -i - -f s24le ff.raw && sox file.wav -t raw b.raw && cmp ff.raw b.raw");
  EXPECT_EQ(r.status, 0) << r.output;

  // Standard output sent to a file through a link: the link stays, the file gets the render.
  r = shell(dir, "ln -s /proc/self/fd/1 link && $R --pop --overwrite -o link in.wav > viaLink.wav && test -L link");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(soxInfo(dir, "viaLink.wav"), soxInfo(dir, "in.wav"));
  // The device must still be a character device afterwards: a render that replaced its output path
  // by a new file would turn it into a regular one.
  EXPECT_EQ(shell(dir, "$R -o /dev/null in.wav && test -c /dev/null").status, 0);
}

// Needs no audio tools, since its inputs are built in memory, and so does not skip without them.
TEST(CliMessages, FilesThatCannotBeRenderedAreNamedWithTheirCause) {
  struct Case {
    const char* name;
    const char* args;
    int status;
    const char* says;
  };
  // Status 2 goes with a command line that is wrong in itself, status 1 with a file that cannot be
  // read or written as asked. An output extension that cannot be written counts among the latter.
  const Case cases[] = {
      {"missing", "-o x.wav missing.wav", 1, "missing.wav: There is no such file"},
      {"folder", "-o x.wav folder", 1, "folder: It is a folder, not a file"},
      {"empty", "-o x.wav empty.wav", 1, "empty.wav: The file is empty: it holds no audio."},
      {"text", "-o x.wav text.wav", 1, "text.wav: The file is not audio that Quellix reads"},
      {"a switch value as a separate word", "--pop on -o x.wav good.wav", 2,
       "--pop on: a switch takes its value attached, as --pop=on"},
      {"an extension Quellix cannot write", "-o x.m4a good.wav", 1, "Quellix cannot write .m4a files"},
      {"standard input twice", "- - -d .", 2, "standard input ('-') can be read only once"},
      // A-law and the other encodings libsndfile decodes render; AC-3 nobody here decodes.
      {"an encoding Quellix does not decode", "-o x.wav ac3.wav", 1,
       "The WAVE file is encoded as AC-3, which Quellix cannot decode."},
  };
  // All cases share this folder, so anything a failed render leaves behind is still there for the
  // listing at the end.
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  test::writeFile(dir.file("empty.wav"), {});
  test::writeFile(dir.file("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
  test::writeFile(dir.file("good.wav"), test::pcmWave(makePcmFormat(8000, 1, 16), test::patternBytes(800)));
  WaveFormat deep = makePcmFormat(8000, 1, 16);
  deep.bitsPerSample = 24;
  deep.blockAlign = 3;
  deep.avgBytesPerSec = 24000;
  test::writeFile(dir.file("deep.wav"), test::pcmWave(deep, test::patternBytes(900)));
  // Only the format tag marks this file as AC-3; its data is a plain byte pattern, so the refusal
  // has to come from the header.
  WaveFormat ac3 = makePcmFormat(8000, 1, 8);
  ac3.formatTag = 0x2000;
  test::writeFile(dir.file("ac3.wav"), test::pcmWave(ac3, test::patternBytes(800)));
  for (const Case& c : cases) {
    const Ran r = shell(dir, std::string("$R ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
    // The hint about low resources would mislead here, as every cause lies in the arguments or the
    // files.
    EXPECT_EQ(r.output.find("Resources may be running low"), std::string::npos) << c.name;
  }
  // An exact listing, so a partial x.wav or a leftover temporary file fails the test. run.sh is
  // there because shell() writes it.
  EXPECT_EQ(test::folderEntries(dir.path()),
            (std::vector<std::string>{"ac3.wav", "deep.wav", "empty.wav", "folder", "good.wav", "run.sh", "text.wav"}));
}

}  // namespace
}  // namespace quellix
