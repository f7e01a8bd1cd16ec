// quellix_fft_wisdom_tool: prints a C++ source that defines kFftWisdom, the
// wisdom FFTW records while it plans the noise reduction's transforms with
// FFTW_ESTIMATE on this machine. Built and run by the build; fft.cpp makes
// its plans from that wisdom, which takes a tenth of the time of planning.

#include <cstdio>
#include <cstdlib>

#include "engine/fft_plans.h"

int main() {
  quellix::FftPlanPair plans = quellix::makeFftPlans(FFTW_ESTIMATE);
  if (plans.forward == nullptr || plans.inverse == nullptr) return 1;
  char* wisdom = fftwf_export_wisdom_to_string();
  if (wisdom == nullptr) return 1;
  std::printf(
      "// Made by quellix_fft_wisdom_tool at build time: FFTW's wisdom of the\n"
      "// noise reduction's plans (FFTW_ESTIMATE) on the build machine.\n"
      "namespace quellix {\n"
      "extern const char kFftWisdom[];\n"
      "const char kFftWisdom[] = R\"wisdom(%s)wisdom\";\n"
      "}  // namespace quellix\n",
      wisdom);
  std::free(wisdom);
  quellix::destroyFftPlans(plans);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
