// quellix_make_test_wave SECONDS OUTPUT.wav: writes the benchmarks' test
// material (44.1 kHz 16-bit stereo) of the given length.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/test_wave.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SECONDS OUTPUT.wav\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const double seconds = std::strtod(argv[1], &end);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "%s: not a number of seconds: %s\n", argv[0], argv[1]);
    return 2;
  }
  const std::string error = quellix::bench::writeTestWave(argv[2], seconds);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
