// The current file opened through either reader: what ours does not read
// goes to libsndfile, and what neither can open is refused with its cause.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/current_file.h"
#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

using test::Bytes;
using test::RawSamples;

// Members are built in this order and destroyed in reverse: file takes prompts and playLooped in
// its constructor, so it stands after them, and it is gone before dir is. playLooped starts at 1
// so that a successful open, which clears it, can be told from a refused one, which leaves it
// alone.
struct Fixture {
  test::TempDir dir;
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{1};
  CurrentFile file{prompts, playLooped};

  // Returns the code of openCurrentFile, 0 on success. The path has to be accepted even for a file
  // that will be refused, so a refusal shows up in the returned code and not in setPath.
  int open(const std::string& path) {
    EXPECT_TRUE(file.setPath(path));
    return file.openCurrentFile();
  }
  // `raw` samples (48 kHz stereo) written by SoX with `options` to `name`.
  std::string sox(const Bytes& raw, RawSamples s, const std::string& options, const std::string& name) {
    test::writeFile(dir.file("in.raw"), raw);
    const std::string out = dir.file(name);
    // Raw samples carry no header, so rate, channels, sample format and byte order are given
    // before the input name. `options` stand after it and apply to the output; when they are
    // empty, SoX takes the output type from the extension of `name`.
    EXPECT_EQ(test::runTool("sox -t raw -r 48000 -c 2 " + test::soxRawOptions(s) + " -L " +
                            test::shellQuoted(dir.file("in.raw")) + " " + options + " " + test::shellQuoted(out)),
              0);
    return out;
  }
};

TEST(CurrentFileSound, AFlacFileNamedWavOpensAsFlacAndReadsToItsEndAgainAndAgain) {
  Fixture f;
  const Bytes raw = test::testSignal(RawSamples::S24, 2, 48000, 1000);
  // "-t flac" overrides the type SoX would take from the .wav name, so name and contents disagree,
  // and the container checked below must come from the contents.
  ASSERT_EQ(f.open(f.sox(raw, RawSamples::S24, "-t flac", "transfer.wav")), 0);
  EXPECT_TRUE(f.prompts.messages.empty());
  EXPECT_EQ(f.playLooped.load(), 0) << "opening a file clears Play Looped";
  ASSERT_TRUE(f.file.isSoundFile());
  EXPECT_EQ(f.file.container(), SoundContainer::Flac);
  EXPECT_EQ(f.file.format().bitsPerSample, 24);
  EXPECT_EQ(f.file.format().samplesPerSec, 48000u);
  // The second pass shows that the rewind at the end of the first brings back the same samples
  // from the first frame, even after the end was reached.
  for (int pass = 0; pass < 2; ++pass) {
    // 4000 bytes hold no whole number of 6-byte frames.
    Bytes all(8000, 0x55);
    // 1000 frames of 6 bytes make 6000 bytes. The first read ends 4 bytes into a frame (666 * 6 =
    // 3996), and the comparison with raw runs straight across that boundary, so the rest of the
    // frame must open the second read. The 0x55 fill exposes tail bytes that a read failed to set
    // to zero.
    int32_t first = 0, second = 0;
    EXPECT_EQ(f.file.readCurrentBlock(all.data(), 4000, &first), 0);
    EXPECT_EQ(f.file.readCurrentBlock(all.data() + 4000, 4000, &second), 1) << "the data has ended";
    EXPECT_EQ(first + second, 6000);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), all.begin()));
    EXPECT_TRUE(std::all_of(all.begin() + 6000, all.end(), [](uint8_t b) { return b == 0; })) << "then silence";
    EXPECT_EQ(f.file.rewindCurrentFile(), 0);
  }
  f.file.closeCurrentFile();
  EXPECT_FALSE(f.file.isOpen());
}

TEST(CurrentFileSound, CompressedWaveIsDecodedAndPcmWaveStaysWithOurReader) {
  Fixture f;
  const Bytes raw = test::testSignal(RawSamples::S16, 2, 48000, 480);
  ASSERT_EQ(f.open(f.sox(raw, RawSamples::S16, "-e u-law", "ulaw.wav")), 0);
  EXPECT_TRUE(f.file.isSoundFile());
  EXPECT_EQ(f.file.container(), SoundContainer::Wave);
  // u-law stores 8 bits a sample, so 16 bits and a PCM tag describe the decoded samples, not those
  // in the file.
  EXPECT_EQ(f.file.format().bitsPerSample, 16);
  EXPECT_EQ(f.file.format().formatTag, WAVE_FORMAT_PCM);

  // Opened without closing the u-law file first, so this also checks that the same object moves
  // from one reader to the other.
  ASSERT_EQ(f.open(f.sox(raw, RawSamples::S16, "", "pcm.wav")), 0);
  EXPECT_FALSE(f.file.isSoundFile());
  EXPECT_EQ(f.file.container(), SoundContainer::Wave);
}

// A WAVE file whose fmt chunk names `tag` (and no more of the format).
Bytes compressedWave(uint16_t tag) {
  // The fields follow the order of a WAVE format header: tag, channels, sample rate, bytes per
  // second, block size, bits per sample, and a zero count of extra bytes. The 3072 data bytes are
  // two whole blocks of 1536.
  Bytes fmt;
  test::putLe16(fmt, tag);
  test::putLe16(fmt, 2);
  test::putLe32(fmt, 48000);
  test::putLe32(fmt, 24000);
  test::putLe16(fmt, 1536);
  test::putLe16(fmt, 0);
  test::putLe16(fmt, 0);
  return test::riffWave({test::chunk("fmt ", fmt), test::chunk("data", Bytes(3072, 0x55))});
}

// `make` runs inside the test and not when the cases are registered, so each file is written to
// the directory of that test's own Fixture. `expected` is -101 for an encoding that cannot be
// decoded and -100 for a file that cannot be opened at all.
struct RefusalCase {
  const char* name;
  std::function<std::string(Fixture&)> make;  // writes the file, returns its path
  int expected;
  std::string message;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CurrentFileSoundRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CurrentFileSoundRefusal, SaysWhatIsWrong) {
  const RefusalCase& c = GetParam();
  Fixture f;
  EXPECT_EQ(f.open(c.make(f)), c.expected);
  // ASSERT, because the lines below index messages[0]; it also catches a refusal reported twice.
  ASSERT_EQ(f.prompts.messages.size(), 1u);
  EXPECT_EQ(f.prompts.messages[0].text, c.message);
  EXPECT_EQ(f.prompts.messages[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(f.file.isOpen());
  EXPECT_EQ(f.playLooped.load(), 1) << "a refused file changes nothing";
}

std::string written(Fixture& f, const char* name, const Bytes& bytes) {
  test::writeFile(f.dir.file(name), bytes);
  return f.dir.file(name);
}

// The unnamed tag appears in decimal in its message: 0x4242 is 16962.
INSTANTIATE_TEST_SUITE_P(
    Files, CurrentFileSoundRefusal,
    ::testing::Values(
        RefusalCase{"AC-3 in WAVE", [](Fixture& f) { return written(f, "ac3.wav", compressedWave(0x2000)); }, -101,
                    "The WAVE file is encoded as AC-3, which Quellix cannot decode."},
        RefusalCase{"an unnamed tag", [](Fixture& f) { return written(f, "odd.wav", compressedWave(0x4242)); },
                    -101, "The WAVE file is encoded as format tag 16962, which Quellix cannot decode."},
        RefusalCase{"ALAC in CAF",
                    [](Fixture& f) {
                      // SoX writes a plain WAVE first, which ffmpeg then encodes as ALAC into a
                      // CAF file, so this case needs both tools installed.
                      const std::string in = f.sox(test::testSignal(RawSamples::S16, 2, 48000, 480),
                                                   RawSamples::S16, "", "src.wav");
                      const std::string out = f.dir.file("alac.caf");
                      EXPECT_EQ(test::runTool("ffmpeg -nostdin -loglevel error -y -i " + test::shellQuoted(in) +
                                              " -c:a alac " + test::shellQuoted(out)),
                                0);
                      return out;
                    },
                    -101, "The CAF file is encoded in a way Quellix cannot decode."},
        RefusalCase{"a FLAC file cut inside its header",
                    [](Fixture& f) {
                      Bytes head = {'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22};
                      // The block header announces 0x22 = 34 bytes, but only 12 follow the first
                      // 8, so the file ends inside the block.
                      head.resize(20, 0);
                      return written(f, "cut.flac", head);
                    },
                    -100,
                    "The FLAC file is damaged and cannot be opened by Quellix (File contains data in an "
                    "unimplemented format)."},
        RefusalCase{"a folder",
                    [](Fixture& f) {
                      ::mkdir(f.dir.file("songs.wav").c_str(), 0700);
                      return f.dir.file("songs.wav");
                    },
                    -100, "It is a folder, not a file (cannot be opened: Is a directory)."},
        RefusalCase{"an empty file", [](Fixture& f) { return written(f, "empty.flac", {}); }, -100,
                    "The file is empty: it holds no audio."}),
    test::ByName());

}  // namespace
}  // namespace quellix
