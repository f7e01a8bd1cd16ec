// Interrupted while several renders write (-j), without bars (the signal
// handler's way) and with every signal the command handles, quellix-render
// leaves no temporary file, says so and ends with 128 + the signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/wave_format.h"
#include "tests/audio/file_test_support.h"
#include "tests/cli/command_runner.h"

namespace quellix {
namespace {

TEST(CliRenderInterrupt, SeveralRendersInterruptedLeaveNothingBehind) {
  test::TempDir dir;
  const std::vector<std::string> inputs = {"a.wav", "b.wav", "c.wav"};
  for (const std::string& name : inputs) {
    test::writeFile(dir.file(name), test::pcmWave(makePcmFormat(44100, 2, 16), test::patternBytes(44100 * 4 * 40)));
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string out = dir.file("out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    // Stopped as soon as two temporary files are seen, so the signal comes
    // while at least two renders write, however fast the machine.
    bool caught = false;
    std::vector<std::string> args = {"-j", "3", "--noise-reduction", "--pop", "-d", "out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const test::CommandRun run = test::runRender(dir.path(), args, test::withWhileRunning([&](pid_t pid) {
      for (int i = 0; i < 2000000 && !caught; ++i) {
        if (test::folderEntries(out).size() < 2) continue;
        ::kill(pid, SIGSTOP);
        const std::vector<std::string> names = test::folderEntries(out);
        caught = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }) >= 2;
        break;
      }
      ::kill(pid, signal);
      ::kill(pid, SIGCONT);
    }));
    if (!caught) GTEST_SKIP() << "the renders ended before two temporary files were seen";
    EXPECT_EQ(run.status, 128 + signal);
    for (const std::string& name : test::folderEntries(out)) EXPECT_NE(name[0], '.') << name;
    EXPECT_NE(run.err.find("interrupted; the outputs in progress were not written"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace quellix
