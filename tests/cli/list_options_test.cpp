// The list options of quellix-render: parsing --from, -0, --keep-folders,
// --skip-existing, --shard and --log; where outputs go under --keep-folders;
// how a list is split, how shards divide it, and the log's JSON text.

#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "cli/input_list.h"
#include "cli/options.h"
#include "cli/render_log.h"
#include "tests/audio/file_test_support.h"

namespace quellix::cli {
namespace {

// Tests the list handling in-process, from option parsing to the text of a log line, without
// rendering. Parsed Options are passed on to outputPathFor, outputClashes and inShard, which work
// out from paths and indexes where an input goes, whether it collides and which shard owns it.
// Input positions count from 0 while shard numbers count from 1. Splitting a list and formatting
// the log are checked on plain strings, apart from the options.
TEST(CliListOptions, ParseIntoTheirFields) {
  const ParseResult r = parseOptions({"--from", "list", "-0", "--keep-folders", "archive", "--skip-existing",
                                      "--shard", "2/3", "--log=run.jsonl", "-d", "out"});
  ASSERT_EQ(r.error, "");
  const Options& o = r.options;
  EXPECT_EQ(o.fromList, "list");
  EXPECT_TRUE(o.nulSeparated);
  EXPECT_EQ(o.keepFolders, "archive");
  EXPECT_TRUE(o.skipExisting);
  EXPECT_EQ(o.shardIndex, 2);
  EXPECT_EQ(o.shardCount, 3);
  EXPECT_EQ(o.logFile, "run.jsonl");
  EXPECT_TRUE(o.inputs.empty()) << "--from stands for the inputs";
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // part of the error
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CliListOptionsErrors : public ::testing::TestWithParam<ErrorCase> {};

// An empty error contains none of the messages, so a command line that is wrongly accepted fails
// here too.
TEST_P(CliListOptionsErrors, AreReported) {
  const ErrorCase& c = GetParam();
  const ParseResult r = parseOptions(c.args);
  EXPECT_NE(r.error.find(c.message), std::string::npos) << "error: " << r.error;
}

// The shard rows cover both ends of the range, 0/3 and 4/3, a count of zero, a missing count and
// text that is no number. The others break a rule between options, such as -0 without --from.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliListOptionsErrors,
    ::testing::Values(
        ErrorCase{"shard zero", {"--shard", "0/3", "-d", "o", "i"}, "'0/3' is not a shard K/N with K from 1 to N"},
        ErrorCase{"shard past the count", {"--shard=4/3", "-d", "o", "i"}, "'4/3' is not a shard"},
        ErrorCase{"shard count zero", {"--shard=1/0", "-d", "o", "i"}, "'1/0' is not a shard"},
        ErrorCase{"shard without a count", {"--shard=2", "-d", "o", "i"}, "'2' is not a shard"},
        ErrorCase{"shard not numbers", {"--shard=a/b", "-d", "o", "i"}, "'a/b' is not a shard"},
        ErrorCase{"empty list name", {"--from=", "-d", "o"}, "--from: the file name is empty"},
        ErrorCase{"list into one file", {"--from", "l", "-o", "x.wav"}, "--from takes -d DIR"},
        ErrorCase{"-0 without a list", {"-0", "-d", "o", "i"}, "-0 needs --from"},
        ErrorCase{"folders kept without -d", {"--keep-folders", "b", "-o", "o", "i"}, "--keep-folders needs -d"},
        ErrorCase{"skip and overwrite",
                  {"--skip-existing", "--overwrite", "-d", "o", "i"},
                  "--skip-existing and --overwrite cannot be used together"}),
    test::ByName());

struct UnderCase {
  const char* name;
  std::string base, path;
  std::string relative;  // empty: not inside
};
void PrintTo(const UnderCase& c, std::ostream* os) { *os << c.name; }

class CliPathUnder : public ::testing::TestWithParam<UnderCase> {};

// Works on the text of the paths alone: none of these folders has to exist, and links are not
// followed.
TEST_P(CliPathUnder, IsLexical) {
  const UnderCase& c = GetParam();
  EXPECT_EQ(pathUnder(c.base, c.path), c.relative);
}

// './in/' reduces to in and 'in/x/../y.wav' to in/y.wav, which leaves y.wav. Whole path parts are
// compared, not characters, so inner/x.wav is not inside in. An empty result covers both the base
// itself and anything outside it.
INSTANTIATE_TEST_SUITE_P(Cases, CliPathUnder,
                         ::testing::Values(UnderCase{"nested", "in", "in/a/b.wav", "a/b.wav"},
                                           UnderCase{"dots in both", "./in/", "in/x/../y.wav", "y.wav"},
                                           UnderCase{"relative against absolute", "/srv/in", "/srv/in/c/d.wav",
                                                     "c/d.wav"},
                                           UnderCase{"a sibling with the same start", "in", "inner/x.wav", ""},
                                           UnderCase{"the base itself", "in", "in/", ""},
                                           UnderCase{"climbing out", "in", "in/../x.wav", ""},
                                           UnderCase{"another tree", "/srv/in", "/home/x.wav", ""}),
                         test::ByName());

TEST(CliListOptions, KeptFoldersPlaceOutputsUnderTheFolder) {
  const ParseResult r =
      parseOptions({"--keep-folders", "in/", "-d", "out", "in/a/x.wav", "in/b/x.wav", "elsewhere/y.wav"});
  ASSERT_EQ(r.error, "") << "the same file name in two folders is no clash";
  EXPECT_EQ(outputPathFor(r.options, 0), "out/a/x.wav");
  EXPECT_EQ(outputPathFor(r.options, 1), "out/b/x.wav");
  // The empty path is the sign for an input outside the base; parsing still succeeds, so one such
  // input does not stop the others.
  EXPECT_EQ(outputPathFor(r.options, 2), "") << "outside the base: no output";
}

// Two inputs bound for one -d path are no error of the command line: the
// first is rendered, every later one fails with the names of both and the
// output. Looked at on the whole list, whatever the shard.
struct ClashCase {
  const char* name;
  std::vector<std::string> args;
  // One entry for each input, in input order; an empty string means the input is free to render.
  std::vector<std::string> clashes;  // per input
};
void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class CliOutputClashes : public ::testing::TestWithParam<ClashCase> {};

TEST_P(CliOutputClashes, FailOnlyTheLaterInputs) {
  const ClashCase& c = GetParam();
  ParseResult r = parseOptions(c.args);
  ASSERT_EQ(r.error, "");
  // The answer must not depend on the shard. In the first case a/x.wav belongs to shard 1 and
  // b/x.wav to shard 3, yet shard 3 still has to know that its input is already taken by one that
  // another run renders.
  for (const int shard : {1, 2, 3}) {
    r.options.shardIndex = shard;
    r.options.shardCount = 3;
    EXPECT_EQ(outputClashes(r.options), c.clashes) << "shard " << shard << "/3";
  }
}

// The message names the first input that claimed the output, not the one just before: with three
// files named x.wav, the third also points to a/x.wav.
const char* const kClashX = "not rendered: two inputs are named 'x.wav' and a/x.wav is written to out/x.wav";

// Clashes are judged by output path, so 'out/' and 'out' act alike, and in/b/../a/x.wav meets
// in/a/x.wav once its dots are resolved. With kept folders the message gives the path below the
// base. Inputs outside the base have no output path and so cannot clash, even when one is listed
// twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOutputClashes,
    ::testing::Values(
        ClashCase{"one name in two folders", {"-d", "out", "a/x.wav", "y.wav", "b/x.wav"}, {"", "", kClashX}},
        ClashCase{"the folder with a slash", {"-d", "out/", "a/x.wav", "b/x.wav"}, {"", kClashX}},
        ClashCase{"three of one name", {"-d", "out", "a/x.wav", "b/x.wav", "c/x.wav"}, {"", kClashX, kClashX}},
        ClashCase{"one input twice", {"-d", "out", "a/x.wav", "a/x.wav"}, {"", kClashX}},
        ClashCase{"one path twice in kept folders",
                  {"--keep-folders", "in", "-d", "out", "in/a/x.wav", "in/b/../a/x.wav"},
                  {"", "not rendered: two inputs are named 'a/x.wav' and in/a/x.wav is written to out/a/x.wav"}},
        ClashCase{"one name in kept folders", {"--keep-folders", "in", "-d", "out", "in/a/x.wav", "in/b/x.wav"},
                  {"", ""}},
        ClashCase{"outside the kept folders twice",
                  {"--keep-folders", "in", "-d", "out", "y/x.wav", "y/x.wav"},
                  {"", ""}},
        ClashCase{"one output named by -o", {"-o", "out/x.wav", "a/x.wav"}, {""}}),
    test::ByName());

// Every input is in exactly one shard of N, and shard K holds every N-th
// starting at the K-th.
TEST(CliListOptions, ShardsCoverTheListOnce) {
  // Seven inputs against up to ten shards: with N = 10, shards 8 to 10 own nothing, which is
  // allowed.
  constexpr size_t kInputs = 7;
  for (const int n : {1, 2, 3, 7, 10}) {
    std::vector<int> owners(kInputs, 0);
    for (int k = 1; k <= n; ++k) {
      Options o;
      o.shardIndex = k;
      o.shardCount = n;
      for (size_t i = 0; i < kInputs; ++i) {
        if (inShard(o, i)) {
          ++owners[i];
          // For N = 3, shard 2 owns positions 1 and 4, since both leave remainder 1, which is K -
          // 1.
          EXPECT_EQ(i % static_cast<size_t>(n), static_cast<size_t>(k - 1)) << k << "/" << n;
        }
      }
    }
    // A 0 here would be an input that no shard renders, a 2 one that is rendered twice.
    EXPECT_EQ(owners, std::vector<int>(kInputs, 1)) << "N = " << n;
  }
}

struct SplitCase {
  const char* name;
  std::string text;
  bool nul;
  std::vector<std::string> paths;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class CliInputList : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CliInputList, Splits) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(splitInputList(c.text, c.nul), c.paths);
}

using namespace std::string_literals;
// The s suffix matters in the NUL row: it builds the string with its full length, where a plain
// literal would end at the first NUL and lose z.wav. In line mode the CR before a newline is
// dropped and empty lines vanish, but a space at the end of a name stays, as it may belong to the
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliInputList,
    ::testing::Values(SplitCase{"lines", "a.wav\nb/c.wav\n", false, {"a.wav", "b/c.wav"}},
                      SplitCase{"no last newline, CR LF", "a.wav\r\nb.wav", false, {"a.wav", "b.wav"}},
                      SplitCase{"empty lines skipped, spaces kept", "\na b.wav \n\n", false, {"a b.wav "}},
                      SplitCase{"NUL-separated with a newline in a name",
                                "x\ny.wav\0z.wav\0"s,
                                true,
                                {"x\ny.wav", "z.wav"}},
                      SplitCase{"nothing", "", false, {}}),
    test::ByName());

// A list that fails to open gives the option, the path and the system's reason, and no paths that
// could be rendered by mistake.
TEST(CliInputList, ReportsAListThatCannotBeRead) {
  const InputList list = readInputList("/nonexistent/list", false);
  EXPECT_NE(list.error.find("--from /nonexistent/list: No such file or directory"), std::string::npos)
      << list.error;
  EXPECT_TRUE(list.paths.empty());
}

TEST(CliRenderLog, EscapesWhatJsonMust) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain/a b.wav", R"("plain/a b.wav")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"tab\tnew\nline", R"("tab\tnew\nline")"},
      {"\x01\x7f", R"("\u0001\u007f")"},
      {"Grüße.wav", "\"Grüße.wav\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(jsonString(text), json) << text;
}

// Each line is a complete object ending in a newline, so a log can be read line by line. Seconds
// have six decimals, 0.25 becoming 0.250000. An empty output is written as null, while an empty
// message leaves its key out altogether.
TEST(CliRenderLog, LineHoldsEveryField) {
  EXPECT_EQ(logLine({"in/a.wav", "out/a.wav", "rendered", 0.25, 44100, ""}),
            R"({"input":"in/a.wav","output":"out/a.wav","status":"rendered","seconds":0.250000,"frames":44100})"
            "\n");
  EXPECT_EQ(logLine({"x.wav", "", "failed", 0, 0, "no such file"}),
            R"({"input":"x.wav","output":null,"status":"failed","seconds":0.000000,"frames":0,"message":"no such file"})"
            "\n");
}

}  // namespace
}  // namespace quellix::cli
