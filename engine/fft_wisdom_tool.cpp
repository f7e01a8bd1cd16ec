// quellix_fft_wisdom_tool: prints a C++ source that defines the wisdom FFTW
// records while it plans on this machine. Built and run by the build.
// Without arguments: kFftWisdom, the noise reduction's transforms planned
// with FFTW_ESTIMATE; fft.cpp makes its plans from it, which takes a tenth
// of the time of planning. With --long: kLongFftWisdom, the adaptive noise
// reduction's 3072-point pair planned with kLongFftPlanning (timed here,
// once); long_fft.cpp makes its plans from it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/fft_plans.h"
#include "engine/long_fft_plans.h"

namespace {

// Plans the transforms of `long_pair` and returns FFTW's wisdom, or null.
char* recordWisdom(bool long_pair) {
  bool made = false;
  if (long_pair) {
    quellix::FftPlanPair plans = quellix::makeLongFftPlans(quellix::kLongFftPlanning);
    made = plans.forward != nullptr && plans.inverse != nullptr;
    quellix::destroyFftPlans(plans);
  } else {
    quellix::FftPlanPair plans = quellix::makeFftPlans(FFTW_ESTIMATE);
    made = plans.forward != nullptr && plans.inverse != nullptr;
    quellix::destroyFftPlans(plans);
  }
  return made ? fftwf_export_wisdom_to_string() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool long_pair = argc > 1 && std::strcmp(argv[1], "--long") == 0;
  char* wisdom = recordWisdom(long_pair);
  if (wisdom == nullptr) return 1;
  const char* name = long_pair ? "kLongFftWisdom" : "kFftWisdom";
  std::printf(
      "// Made by quellix_fft_wisdom_tool at build time: FFTW's wisdom of the\n"
      "// %s on the build machine.\n"
      "namespace quellix {\n"
      "extern const char %s[];\n"
      "const char %s[] = R\"wisdom(%s)wisdom\";\n"
      "}  // namespace quellix\n",
      long_pair ? "adaptive noise reduction's plans (FFTW_PATIENT)"
                : "noise reduction's plans (FFTW_ESTIMATE)",
      name, name, wisdom);
  std::free(wisdom);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
