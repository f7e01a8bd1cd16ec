/*
 * Tests CurrentFile against small WAVE files that each test writes to a temporary directory, with
 * recorded prompts in place of message boxes. A path is set first and then opened; after that the
 * data is read block by block or rewound. Outcomes show up in three places that the tests compare:
 * the returned code, the recorded message, and the last result kept in the object. The Play Looped
 * flag is shared between the fixture and the file, so a test can tell whether an open has touched
 * it.
 */
#include "audio/current_file.h"

#include <gtest/gtest.h>

#include "audio/string_table.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;
using test::chunk;
using test::riffWave;

const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);

// The prompts and the flag stand before the file because members are constructed in order of
// declaration and the file is built from both. The flag starts at 1, so clearing it on a
// successful open is visible.
struct Fixture {
  test::TempDir dir;
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{1};
  CurrentFile file{prompts, playLooped};

  // Returns the raw open code for the caller to judge; only a refused path counts as a failure
  // here.
  int open(const Bytes& bytes) {
    test::writeFile(dir.file("f.wav"), bytes);
    EXPECT_TRUE(file.setPath(dir.file("f.wav")));
    return file.openCurrentFile();
  }
};

struct OpenCase {
  const char* name;
  Bytes file;
  int expected;
  int messageId;             // 0: no message
  const char* text = nullptr;  // the message, when it is not the table's text
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class CurrentFileOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CurrentFileOpen, RefusesWithTheMessageOfTheCause) {
  const OpenCase& c = GetParam();
  Fixture f;
  EXPECT_EQ(f.open(c.file), c.expected);
  if (c.messageId == 0) {
    EXPECT_TRUE(f.prompts.messages.empty());
    EXPECT_TRUE(f.file.isOpen());
    EXPECT_EQ(f.playLooped.load(), 0) << "opening a file clears Play Looped";
    return;
  }
  ASSERT_EQ(f.prompts.messages.size(), 1u);
  EXPECT_EQ(f.prompts.messages[0].caption, "Quellix");
  // A case without its own text expects the string table's entry for its message ID.
  EXPECT_EQ(f.prompts.messages[0].text, c.text ? std::string(c.text) : std::string(loadString(c.messageId)));
  EXPECT_EQ(f.prompts.messages[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(f.file.isOpen());
  EXPECT_EQ(f.playLooped.load(), 1) << "a refused file changes nothing";
}

// Two zero bytes after the 16-byte payload make an 18-byte chunk with an extra size of 0. The
// suite also runs the same tag without them, so both lengths have to end in -101.
Bytes fmtTag3() {
  WaveFormat f = kStereo16;
  f.formatTag = 3;
  Bytes p = test::fmtPayload(f);
  p.insert(p.end(), {0, 0});
  return chunk("fmt ", p);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CurrentFileOpen,
    ::testing::Values(
        OpenCase{"PCM", test::pcmWave(kStereo16, test::patternBytes(8)), 0, 0},
        // What is wrong is said, not that resources may be running low.
        OpenCase{"not a WAVE file", Bytes(100, 'x'), -100, IDS_OPEN_WAVE_FAILED,
                 "The file is not audio that Quellix reads (not a RIFF WAVE file)."},
        OpenCase{"14-byte fmt", riffWave({chunk("fmt ", Bytes(14, 1)), chunk("data", {})}), -100,
                 IDS_OPEN_WAVE_FAILED, "The file is not audio that Quellix reads (not a RIFF WAVE file)."},
        OpenCase{"tag 3", riffWave({fmtTag3(), chunk("data", {1, 2, 3, 4})}), -101, IDS_NOT_PCM},
        OpenCase{"tag 3 in a 16-byte fmt",
                 riffWave({chunk("fmt ", [] {
                             WaveFormat f = kStereo16;
                             f.formatTag = 3;
                             return test::fmtPayload(f);
                           }()),
                           chunk("data", {1, 2, 3, 4})}),
                 -101, IDS_NOT_PCM},
        OpenCase{"no data chunk", riffWave({chunk("fmt ", test::fmtPayload(kStereo16))}), -103,
                 IDS_NO_DATA_CHUNK}),
    test::ByName());

TEST(CurrentFile, AMissingFileIsSaidToBeMissing) {
  Fixture f;
  ASSERT_TRUE(f.file.setPath(f.dir.file("missing.wav")));
  EXPECT_EQ(f.file.openCurrentFile(), -100);
  ASSERT_EQ(f.prompts.messages.size(), 1u);
  EXPECT_EQ(f.prompts.messages[0].text, "There is no such file (cannot be opened: No such file or directory).");
  // The cause is kept after the refusal: the reader's own code and the errno value behind it.
  EXPECT_EQ(f.file.lastResult(), WAVE_ERR_OPEN);
  EXPECT_EQ(f.file.lastSystemError(), ENOENT);
}

struct BlockCase {
  const char* name;
  int bits;
  size_t dataBytes;
  // Per read of 1024 bytes: the count delivered and whether the end was reached.
  std::vector<std::pair<int32_t, int>> reads;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class CurrentFileBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CurrentFileBlocks, FillsTheRestOfTheLastBlockWithSilence) {
  const BlockCase& c = GetParam();
  Fixture f;
  const Bytes data = test::patternBytes(c.dataBytes);
  ASSERT_EQ(f.open(test::pcmWave(makePcmFormat(44100, 2, static_cast<uint16_t>(c.bits)), data)), 0);
  // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed and rests at 0.
  const uint8_t silence = c.bits == 8 ? 0x80 : 0x00;
  size_t at = 0;
  for (const auto& [count, end] : c.reads) {
    // The filler 0x55 is neither kind of silence, so a byte that the read leaves alone fails the
    // check. With 1500 bytes the second read delivers 476 and must silence the other 548.
    Bytes block(1024, 0x55);
    int32_t delivered = -1;
    EXPECT_EQ(f.file.readCurrentBlock(block.data(), 1024, &delivered), end);
    // Must stop the test on a mismatch, because the count is used for iterator arithmetic below.
    ASSERT_EQ(delivered, count);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + count, data.begin() + static_cast<long>(at)));
    EXPECT_TRUE(std::all_of(block.begin() + count, block.end(), [&](uint8_t b) { return b == silence; }));
    at += static_cast<size_t>(count);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CurrentFileBlocks,
    ::testing::Values(BlockCase{"empty 16-bit", 16, 0, {{0, 1}}},
                      BlockCase{"empty 8-bit", 8, 0, {{0, 1}}},
                      BlockCase{"1500 bytes", 16, 1500, {{1024, 0}, {476, 1}, {0, 1}}},
                      BlockCase{"exactly one block", 8, 1024, {{1024, 0}, {0, 1}}}),
    test::ByName());

TEST(CurrentFile, AReadErrorLooksLikeTheEndWithTheWholeBlockSilent) {
  Fixture f;
  // The data chunk declares 4000 bytes but holds 600. The read delivers none of those 600 and
  // reports the end, so only lastResult tells this apart from a real end.
  ASSERT_EQ(f.open(riffWave({chunk("fmt ", test::fmtPayload(kStereo16)),
                             chunk("data", test::patternBytes(600), 4000)})),
            0);
  Bytes block(1024, 0x55);
  int32_t delivered = -1;
  EXPECT_EQ(f.file.readCurrentBlock(block.data(), 1024, &delivered), 1);
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(f.file.lastResult(), WAVE_ERR_TRUNCATED);
  EXPECT_EQ(f.file.rewindCurrentFile(), 0);
  EXPECT_EQ(f.file.lastResult(), 0) << "a rewind starts afresh";
}

TEST(CurrentFile, ANegativeCountReadsNothing) {
  Fixture f;
  ASSERT_EQ(f.open(test::pcmWave(kStereo16, test::patternBytes(64))), 0);
  uint8_t block[4] = {1, 2, 3, 4};
  int32_t delivered = -1;
  // The end is reported and the buffer stays as it was, without any silence written.
  EXPECT_EQ(f.file.readCurrentBlock(block, -1, &delivered), 1);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(block[0], 1);
}

TEST(CurrentFile, PathsMustFitTheirField) {
  Fixture f;
  // The slash and 258 letters make 259 characters, the longest path accepted; one more is refused
  // and the earlier path stays.
  const std::string longest = "/" + std::string(258, 'a');
  EXPECT_TRUE(f.file.setPath(longest));
  EXPECT_EQ(f.file.fileName(), std::string(258, 'a'));
  EXPECT_FALSE(f.file.setPath(longest + "b"));
  EXPECT_EQ(f.file.fullPath(), longest) << "a refused path changes nothing";
  EXPECT_TRUE(f.file.setPath("/music/take 1.wav"));
  EXPECT_EQ(f.file.fileName(), "take 1.wav");
}

}  // namespace
}  // namespace quellix
