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

// Which shared libraries a render maps, by the loader's record of every
// object it maps: libsndfile only for a container that needs it, FFTW only
// when noise reduction runs.
TEST(CliLibraryLoading, ALibraryIsLoadedOnlyWhenTheRenderNeedsIt) {
  test::TempDir dir;
  test::writeFile(dir.file("in.wav"), test::pcmWave(makePcmFormat(44100, 2, 16), test::patternBytes(4410 * 4)));
  struct Case {
    const char* options;
    const char* output;
    const char* library;
    bool loads;
  };
  const Case cases[] = {{"", "out.wav", "libsndfile.so", false},
                        {"", "out.flac", "libsndfile.so", true},
                        {"", "out.wav", "libfftw3f.so", false},
                        {"--pop --filters --hum50 --rumble --output-left 40", "out.wav", "libfftw3f.so", false},
                        {"--method adaptive --pop --filters --hum50", "out.wav", "libfftw3f.so", false},
                        {"--noise-reduction", "out.wav", "libfftw3f.so", true},
                        {"--noise-reduction --method adaptive", "out.wav", "libfftw3f.so", true}};
  for (const Case& c : cases) {
    const std::string output = dir.file(c.output);
    std::filesystem::remove(output);
    const std::string out = run("LD_DEBUG=files " + std::string(QUELLIX_RENDER_PATH) + " -q " + c.options +
                                " -o '" + output + "' '" + dir.file("in.wav") + "'");
    EXPECT_TRUE(std::filesystem::exists(output)) << c.options << " " << c.output << "\n" << out.substr(0, 2000);
    EXPECT_EQ(out.find(c.library) != std::string::npos, c.loads) << c.options << " " << c.output << " " << c.library;
  }
}

}  // namespace
}  // namespace quellix
