// quellix-render loads libsndfile only for a file that needs it: a WAVE
// render maps no libsndfile, a FLAC output loads it and is written. FFTW is
// loaded only when noise reduction runs.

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

TEST(CliLibraryLoading, FftwIsLoadedOnlyWhenNoiseReductionRuns) {
  test::TempDir dir;
  test::writeFile(dir.file("in.wav"), test::pcmWave(makePcmFormat(44100, 2, 16), test::patternBytes(4410 * 4)));
  struct Case {
    const char* options;
    bool loads;
  };
  const Case cases[] = {{"", false},
                        {"--pop --filters --hum50 --rumble --output-left 40", false},
                        {"--method adaptive --pop --filters --hum50", false},
                        {"--noise-reduction", true},
                        {"--noise-reduction --method adaptive", true}};
  for (const Case& c : cases) {
    const std::string output = dir.file("out.wav");
    std::filesystem::remove(output);
    const std::string out = run("LD_DEBUG=files " + std::string(QUELLIX_RENDER_PATH) + " -q " + c.options +
                                " -o '" + output + "' '" + dir.file("in.wav") + "'");
    EXPECT_TRUE(std::filesystem::exists(output)) << c.options << "\n" << out.substr(0, 2000);
    EXPECT_EQ(out.find("libfftw3f.so") != std::string::npos, c.loads) << c.options;
  }
}

}  // namespace
}  // namespace quellix
