// The report module as quellix-render loads it: Qt is loaded only for a
// report, and a command without its module says so and still renders.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/wave_format.h"
#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

struct Ran {
  int status = -1;  // the exit status
  std::string out;  // standard output and error
};

Ran run(const std::string& command) {
  Ran r;
  const int w = test::runJoined(command, &r.out);
  r.status = w != -1 && WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

class ReportModuleLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.file("in.wav"), test::pcmWave(makePcmFormat(44100, 2, 16), test::Bytes(4410 * 4, 0)));
  }
  std::string render(const std::string& program, const std::string& options) {
    return program + " -q " + options + " -o '" + dir.file("out.wav") + "' '" + dir.file("in.wav") + "'";
  }
  test::TempDir dir;
};

// The loader's record of every object it maps shows whether Qt was loaded.
TEST_F(ReportModuleLoading, QtIsLoadedOnlyForAReport) {
  struct Case {
    const char* options;
    bool loadsQt;
  };
  for (const Case& c : {Case{"", false}, Case{"--pop", false}, Case{"--report REPORT", true}}) {
    std::string options = c.options;
    if (const size_t at = options.find("REPORT"); at != std::string::npos) {
      options.replace(at, 6, "'" + dir.file("r.json") + "'");
    }
    std::filesystem::remove(dir.file("out.wav"));
    const Ran r = run("LD_DEBUG=files " + render(QUELLIX_RENDER_PATH, options));
    ASSERT_EQ(r.status, 0) << c.options << "\n" << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("libQt6Gui.so") != std::string::npos, c.loadsQt) << c.options;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("r.json")));
}

// A copy of the command in a folder of its own has no module beside it or in
// the library folder relative to it: a report is refused before any render
// with a message naming the module; a render without one works.
TEST_F(ReportModuleLoading, WithoutTheModuleAReportIsRefusedAndRendersStillWork) {
  const std::string program = dir.file("bin/quellix-render");
  std::filesystem::create_directory(dir.file("bin"));
  std::filesystem::copy_file(QUELLIX_RENDER_PATH, program);

  Ran r = run(render(program, "--report '" + dir.file("r.html") + "'"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("--report: the report module quellix-report.so is not installed (looked for " +
                       dir.file("bin/quellix-report.so")),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));

  // Something that is not a shared object where the module should be.
  test::writeFile(dir.file("bin/quellix-report.so"), test::Bytes{'n', 'o', 't', ' ', 'E', 'L', 'F'});
  r = run(render(program, "--report '" + dir.file("r.html") + "'"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("--report: the report module cannot be loaded: " + dir.file("bin/quellix-report.so")),
            std::string::npos)
      << r.out;

  r = run(render(program, "--pop"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("r.html")));
}

}  // namespace
}  // namespace quellix
