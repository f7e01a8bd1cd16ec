// quellix-render over lists of files, run as a program: inputs from a list
// or standard input, outputs in the folders of their inputs, the shards of a
// list, a rerun after an interrupted one, and the log of every file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "engine/wave_format.h"
#include "tests/audio/file_test_support.h"
#include "tests/cli/command_runner.h"

namespace quellix {
namespace {

using test::Bytes;
using test::CommandRun;

// Runs quellix-render quietly in `folder` with `args`, `input` on its standard input.
CommandRun runRender(const std::string& folder, const std::vector<std::string>& args,
                     const std::string& input = {}) {
  std::vector<std::string> quiet = {"-q"};
  quiet.insert(quiet.end(), args.begin(), args.end());
  return test::runRender(folder, quiet, test::withStandardInput(input));
}

// The log's lines by input, each holding only what the tests look at.
struct Logged {
  std::string output, status;
  long frames = -1;
};
std::string field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "<none>";
  const size_t start = at + key.size();
  if (line[start] == '"') return line.substr(start + 1, line.find('"', start + 1) - start - 1);
  return line.substr(start, line.find_first_of(",}", start) - start);
}
std::multimap<std::string, Logged> readLog(const std::string& path) {
  std::multimap<std::string, Logged> log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    log.insert({field(line, "input"), {field(line, "output"), field(line, "status"), std::stol(field(line, "frames"))}});
  }
  return log;
}

// An archive of 8-bit mono files of different lengths in nested folders.
// The files are rendered with pop removal on, so every output differs
// from its input.
const std::vector<std::string> kArchive = {"in/1960/a.wav", "in/1960/tape 2/b.wav", "in/1961/a.wav",
                                           "in/c.wav", "in/1961/d.wav"};
const std::vector<std::string> kSettings = {"--pop", "--sensitivity", "0"};

int framesOf(size_t i) { return 3000 + 700 * static_cast<int>(i); }

void makeArchive(const test::TempDir& dir) {
  for (size_t i = 0; i < kArchive.size(); ++i) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(kArchive[i])).parent_path());
    test::writeFile(dir.file(kArchive[i]),
                    test::pcmWave(makePcmFormat(8000, 1, 8), test::patternBytes(framesOf(i), i + 1)));
  }
}

std::string listOf(const std::vector<std::string>& paths, char end) {
  std::string text;
  for (const std::string& p : paths) text += p + end;
  return text;
}

// What a run of the same settings writes for one input with -o.
Bytes singleRender(const test::TempDir& dir, const std::string& input) {
  const std::string out = "single-" + std::to_string(std::hash<std::string>{}(input)) + ".wav";
  std::vector<std::string> args = kSettings;
  args.insert(args.end(), {"-o", out, input});
  EXPECT_EQ(runRender(dir.path(), args).status, 0);
  return test::readFile(dir.file(out));
}

std::string keptPath(const std::string& input) { return "out/" + input.substr(3); }

TEST(CliRenderList, KeepsTheFoldersOfAListReadFromStandardInput) {
  for (const bool nul : {false, true}) {
    SCOPED_TRACE(nul ? "NUL-separated" : "one a line");
    test::TempDir dir;
    makeArchive(dir);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
    test::writeFile(dir.file("outside.wav"), test::readFile(dir.file(kArchive[0])));
    std::vector<std::string> list = kArchive;
    list.push_back("outside.wav");
    std::vector<std::string> args = kSettings;
    args.insert(args.end(), {"--from", "-", "--keep-folders", "in", "-d", "out", "--log", "run.jsonl"});
    if (nul) args.push_back("-0");
    const CommandRun run = runRender(dir.path(), args, listOf(list, nul ? '\0' : '\n'));

    EXPECT_EQ(run.status, 1) << "the input outside the base fails\n" << run.err;
    EXPECT_NE(run.err.find("outside.wav: it is not inside the --keep-folders folder in"), std::string::npos)
        << run.err;
    const auto log = readLog(dir.file("run.jsonl"));
    ASSERT_EQ(log.size(), list.size());
    for (size_t i = 0; i < kArchive.size(); ++i) {
      const Logged& l = log.find(kArchive[i])->second;
      EXPECT_EQ(l.output, keptPath(kArchive[i]));
      EXPECT_EQ(l.status, "rendered");
      EXPECT_EQ(l.frames, framesOf(i));
      EXPECT_TRUE(test::readFile(dir.file(keptPath(kArchive[i]))) == singleRender(dir, kArchive[i]))
          << kArchive[i] << " is not the render of its input";
    }
    const Logged& outside = log.find("outside.wav")->second;
    EXPECT_EQ(outside.status, "failed");
    EXPECT_EQ(outside.output, "null");
  }
}

// N runs with --shard K/N over one list render every file once; a rerun
// with --skip-existing after a run that was cut off does only what is
// missing, removes the temporary file the cut-off run left, and ends with
// the same files as one whole run.
TEST(CliRenderList, ShardsAndARerunRenderEveryFileOnce) {
  test::TempDir dir;
  makeArchive(dir);
  test::writeFile(dir.file("list"), [] {
    const std::string text = listOf(kArchive, '\n');
    return Bytes(text.begin(), text.end());
  }());
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  std::vector<std::string> args = kSettings;
  args.insert(args.end(), {"--from", "list", "--keep-folders", "in", "-d", "out", "--log", "run.jsonl"});

  // Shards 1/3 and 3/3 ran; 2/3 was killed, leaving a temporary file.
  for (const char* shard : {"1/3", "3/3"}) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--shard", shard});
    EXPECT_EQ(runRender(dir.path(), a).status, 0) << shard;
  }
  auto log = readLog(dir.file("run.jsonl"));
  EXPECT_EQ(log.size(), 3u) << "shards 1/3 and 3/3 of five files";
  for (const size_t i : {0, 2, 3}) EXPECT_EQ(log.count(kArchive[i]), 1u) << kArchive[i];
  ASSERT_TRUE(std::filesystem::exists(dir.file("out/1960/tape 2")) == false);
  std::filesystem::create_directories(dir.file("out/1960/tape 2"));
  const std::string leftover = dir.file("out/1960/tape 2/.~b.wav.k3Xq9Z");
  test::writeFile(leftover, Bytes(100, 7));

  const auto before = std::filesystem::last_write_time(dir.file(keptPath(kArchive[0])));
  std::vector<std::string> rerun = args;
  rerun.push_back("--skip-existing");
  const CommandRun run = runRender(dir.path(), rerun);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(leftover)) << "the interrupted render's temporary file is removed";
  EXPECT_EQ(std::filesystem::last_write_time(dir.file(keptPath(kArchive[0]))), before) << "not written again";

  log = readLog(dir.file("run.jsonl"));
  std::map<std::string, int> rendered, skipped;
  for (const auto& [input, l] : log) ++(l.status == "rendered" ? rendered : skipped)[input];
  for (size_t i = 0; i < kArchive.size(); ++i) {
    EXPECT_EQ(rendered[kArchive[i]], 1) << kArchive[i] << " rendered once in all";
    EXPECT_TRUE(test::readFile(dir.file(keptPath(kArchive[i]))) == singleRender(dir, kArchive[i]))
        << kArchive[i];
  }
  EXPECT_EQ(skipped.size(), 3u) << "the rerun skipped what the shards had done";
}

// An output that is there but holds less than its input (a source that was
// cut short, or a file that is no render), or is the input itself, is not
// taken for done.
TEST(CliRenderList, SkipsOnlyACompleteOutput) {
  test::TempDir dir;
  makeArchive(dir);
  std::filesystem::create_directories(dir.file("out/1960"));
  const Bytes shorter = test::pcmWave(makePcmFormat(8000, 1, 8), test::patternBytes(100));
  test::writeFile(dir.file("out/1960/a.wav"), shorter);
  test::writeFile(dir.file("out/c.wav"), Bytes(60, 0));
  std::vector<std::string> args = kSettings;
  args.insert(args.end(), {"--keep-folders", "in", "-d", "out", "--skip-existing", "--log", "run.jsonl",
                           "in/1960/a.wav", "in/c.wav"});
  const CommandRun run = runRender(dir.path(), args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the output out/1960/a.wav exists but is not a complete render"), std::string::npos)
      << run.err;
  EXPECT_TRUE(test::readFile(dir.file("out/1960/a.wav")) == shorter) << "left as it was";
  const auto log = readLog(dir.file("run.jsonl"));
  for (const auto& [input, l] : log) EXPECT_EQ(l.status, "failed") << input;
  EXPECT_EQ(log.size(), 2u);

  const CommandRun itself = runRender(dir.path(), {"--skip-existing", "-d", "in/1961", "in/1961/d.wav"});
  EXPECT_EQ(itself.status, 1) << "an input is no render of itself";
  EXPECT_NE(itself.err.find("is the input itself"), std::string::npos) << itself.err;
}

// Without --keep-folders in/1960/a.wav and in/1961/a.wav both go to
// out/a.wav: the first of the list is rendered, the second fails alone and
// the rest go on, in one run with -j and in shards that part the two.
TEST(CliRenderList, ASecondInputOfOneNameFailsAloneInEveryShard) {
  test::TempDir dir;
  makeArchive(dir);
  test::writeFile(dir.file("list"), [] {
    const std::string text = listOf(kArchive, '\n');
    return Bytes(text.begin(), text.end());
  }());
  const std::string clash =
      "in/1961/a.wav: not rendered: two inputs are named 'a.wav' and in/1960/a.wav is written to out/a.wav";
  std::vector<std::string> args = kSettings;
  args.insert(args.end(), {"--from", "list", "-d", "out", "--log", "run.jsonl"});
  const std::vector<std::vector<std::string>> runs = {{"-j", "4"}, {"--shard", "1/3"}, {"--shard", "2/3"},
                                                      {"--shard", "3/3"}};
  for (const std::vector<std::string>& extra : runs) {
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::remove(dir.file("run.jsonl"));
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
    std::vector<std::string> a = args;
    a.insert(a.end(), extra.begin(), extra.end());
    const CommandRun run = runRender(dir.path(), a);
    const bool holdsClash = extra[0] == "-j" || extra[1] == "3/3";  // in/1961/a.wav is the list's third
    EXPECT_EQ(run.status, holdsClash ? 1 : 0) << run.err;
    EXPECT_EQ(run.err.find(clash) != std::string::npos, holdsClash) << run.err;
    const auto log = readLog(dir.file("run.jsonl"));
    EXPECT_EQ(log.count(kArchive[2]), holdsClash ? 1u : 0u) << "the failed file is logged";
    for (size_t i = 0; i < kArchive.size(); ++i) {
      const auto line = log.find(kArchive[i]);
      if (line == log.end()) continue;
      EXPECT_EQ(line->second.status, i == 2 ? "failed" : "rendered") << kArchive[i];
    }
  }
  // The last run was shard 3/3, which holds only in/1961/a.wav: it wrote nothing.
  EXPECT_EQ(test::folderEntries(dir.file("out")), std::vector<std::string>{});
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::remove(dir.file("run.jsonl"));
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--shard", shard});
    runRender(dir.path(), a);
  }
  EXPECT_EQ(test::folderEntries(dir.file("out")), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
  EXPECT_TRUE(test::readFile(dir.file("out/a.wav")) == singleRender(dir, kArchive[0])) << "the first one's render";
  const auto log = readLog(dir.file("run.jsonl"));
  EXPECT_EQ(log.size(), kArchive.size()) << "every file logged once over the shards";
}

struct ListErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string list;       // written to "list" when not empty
  const char* message;    // part of standard error
};
void PrintTo(const ListErrorCase& c, std::ostream* os) { *os << c.name; }

class CliRenderListErrors : public ::testing::TestWithParam<ListErrorCase> {};

TEST_P(CliRenderListErrors, EndTheRunWithStatusTwo) {
  const ListErrorCase& c = GetParam();
  test::TempDir dir;
  makeArchive(dir);
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  if (!c.list.empty()) test::writeFile(dir.file("list"), Bytes(c.list.begin(), c.list.end()));
  const CommandRun run = runRender(dir.path(), c.args);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(test::folderEntries(dir.file("out")), std::vector<std::string>{}) << "nothing rendered";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRenderListErrors,
    ::testing::Values(
        ListErrorCase{"missing list", {"--from", "nolist", "-d", "out"}, "", "--from nolist: No such file"},
        ListErrorCase{"log in a missing folder",
                      {"--log", "no/run.jsonl", "-d", "out", "in/c.wav"},
                      "",
                      "--log no/run.jsonl: No such file"}),
    test::ByName());

}  // namespace
}  // namespace quellix
