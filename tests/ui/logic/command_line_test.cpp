/*
 * Fixes the rules of the command line and of path splitting by example. Each CommandLineCase runs
 * as a test of its own: parseCommandLineOptions reads option words from the left and takes
 * everything from the first other word on, spaces included, as the path. SplitPathTest then covers
 * cutting a path into directory and file name.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

namespace quellix {
namespace {

struct CommandLineCase {
  // Ends the test's name, so GoogleTest needs it unique among the cases and made of letters and
  // digits.
  const char* name;
  const char* text;
  bool play;
  bool hasFile;
  const char* path;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, OptionsAndPath) {
  const CommandLineCase& c = GetParam();
  const CommandLineOptions options = parseCommandLineOptions(c.text);
  EXPECT_EQ(options.playAfterOpen, c.play);
  EXPECT_EQ(options.hasFile, c.hasFile);
  EXPECT_EQ(options.path, c.path);
}

// An option word starts with / or -, ends at a space but not at a tab, and is skipped whole when
// unknown. A slash word with a second slash is a path instead: "/PLAY/x.wav" is a file, while
// "-PLAY/x.wav" is an unknown option and leaves no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        CommandLineCase{"Empty", "", false, false, ""},
        CommandLineCase{"OnlySpaces", "    ", false, false, ""},
        CommandLineCase{"PlayWithSpaceInPath", "/PLAY /audio/take 1.wav", true, true, "/audio/take 1.wav"},
        CommandLineCase{"WindowsPath", "/PLAY C:\\Audio\\take 1.wav", true, true, "C:\\Audio\\take 1.wav"},
        CommandLineCase{"AnyCaseAndDash", "-pLaY x.wav", true, true, "x.wav"},
        CommandLineCase{"PlayxIsSkipped", "/PLAYX x.wav", false, true, "x.wav"},
        CommandLineCase{"PlayWithoutPath", "/PLAY", true, false, ""},
        CommandLineCase{"LoopDoesNothing", "/LOOP x.wav", false, true, "x.wav"},
        CommandLineCase{"EveryWord", "/loop -sticky /GLOBAL /close /play  x.wav", true, true, "x.wav"},
        CommandLineCase{"LongWordSkippedWhole", "/PLAYPLAYPLAY x.wav", false, true, "x.wav"},
        CommandLineCase{"SevenLettersNoMatch", "/STICKYX x.wav", false, true, "x.wav"},
        CommandLineCase{"QuotesKept", "/PLAY \"/a b/c.wav\"", true, true, "\"/a b/c.wav\""},
        CommandLineCase{"OptionAfterPathIsPath", "x.wav /PLAY", false, true, "x.wav /PLAY"},
        CommandLineCase{"TrailingSpacesKept", "/PLAY x.wav  ", true, true, "x.wav  "},
        CommandLineCase{"TabIsNoSeparator", "/PLAY\tx.wav", false, false, ""},
        CommandLineCase{"LoneSlash", "/ x.wav", false, true, "x.wav"},
        CommandLineCase{"WordGlued", "-PLAY/x.wav", false, false, ""},
        CommandLineCase{"AbsolutePathAlone", "/tmp/a b.wav", false, true, "/tmp/a b.wav"},
        CommandLineCase{"AbsolutePathAfterLoop", "-LOOP /tmp/x.wav /PLAY", false, true, "/tmp/x.wav /PLAY"},
        CommandLineCase{"SlashWordWithSlashIsAPath", "/PLAY/x.wav", false, true, "/PLAY/x.wav"}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(SplitPathTest, NameAfterTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* name;
    const char* directory;
  };
  // The directory keeps its last separator, so directory plus name gives back the whole path;
  // "/folder/" has an empty name.
  const Case cases[] = {
      {"/audio/take 1.wav", "take 1.wav", "/audio/"},
      {"C:\\Audio\\take 1.wav", "take 1.wav", "C:\\Audio\\"},
      {"take.wav", "take.wav", ""},
      {"/a\\b/c.wav", "c.wav", "/a\\b/"},
      {"/folder/", "", "/folder/"},
  };
  for (const Case& c : cases) {
    const PathParts parts = splitPath(c.path);
    EXPECT_EQ(parts.fileName, c.name) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
  }
}

}  // namespace
}  // namespace quellix
