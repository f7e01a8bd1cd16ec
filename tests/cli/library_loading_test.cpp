// quellix-render loads libsndfile only for a file that needs it: a WAVE
// render maps no libsndfile, a FLAC output loads it and is written.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/wave_format.h"
#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

std::string run(const std::string& command) {
  std::string out;
  test::runJoined(command, &out);
  return out;
}

TEST(CliLibraryLoading, LibsndfileIsLoadedOnlyForAContainerThatNeedsIt) {
  test::TempDir dir;
  test::writeFile(dir.file("in.wav"), test::pcmWave(makePcmFormat(44100, 2, 16), test::patternBytes(4410 * 4)));
  struct Case {
    const char* output;
    bool loads;
  };
  for (const Case& c : {Case{"out.wav", false}, Case{"out.flac", true}}) {
    // The loader's record of every object it maps.
    const std::string out = run("LD_DEBUG=files " + std::string(QUELLIX_RENDER_PATH) + " -q -o '" +
                                dir.file(c.output) + "' '" + dir.file("in.wav") + "'");
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.output))) << c.output << "\n" << out.substr(0, 2000);
    EXPECT_EQ(out.find("libsndfile.so") != std::string::npos, c.loads) << c.output;
  }
}

}  // namespace
}  // namespace quellix
