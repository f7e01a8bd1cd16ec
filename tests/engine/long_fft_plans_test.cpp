// The adaptive noise reduction's plans (of kLongFftSize points) come from the wisdom the
// build measured (not from FFTW_ESTIMATE, which rounds otherwise), so that
// every run on the build machine transforms alike.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/long_fft.h"
#include "engine/long_fft_plans.h"
#include "tests/engine/test_support.h"

namespace quellix {

extern const char kLongFftWisdom[];

namespace {

// FFTW's allocator gives the alignment that SIMD plans may assume when they are run on arrays
// other than those they were planned with. Its memory must go back through fftwf_free.
struct AlignedFloats {
  explicit AlignedFloats(int n) : data(fftwf_alloc_real(static_cast<size_t>(n))) {}
  ~AlignedFloats() { fftwf_free(data); }
  float* data;
};

void fillWithNoise(float* data, int n, uint64_t seed) {
  test::Noise noise(seed);
  for (int i = 0; i < n; ++i) data[i] = static_cast<float>(noise.next());
}

TEST(LongFftPlans, TransformBitForBitAsPlansFromTheRecordedWisdom) {
  if (kLongFftWisdom[0] == '\0') GTEST_SKIP() << "a cross build records no wisdom";
  prepareLongFftPlans();
  // Drops whatever wisdom this process has gathered, so that only the imported string can shape
  // the recorded plans.
  fftwf_forget_wisdom();
  ASSERT_NE(fftwf_import_wisdom_from_string(kLongFftWisdom), 0);
  // With FFTW_WISDOM_ONLY the planner returns null where no wisdom applies, instead of planning
  // afresh, so the null checks below catch wisdom that does not fit.
  FftPlanPair recorded = makeLongFftPlans(kLongFftPlanning | FFTW_WISDOM_ONLY);
  ASSERT_NE(recorded.forward, nullptr) << "the build's wisdom does not apply on the build machine";
  ASSERT_NE(recorded.inverse, nullptr);

  AlignedFloats frame(kLongFftSize), spectrum(2 * kLongFftBins), expected(2 * kLongFftBins);
  for (int round = 0; round < 3; ++round) {
    fillWithNoise(frame.data, kLongFftSize, 11 + round);
    forwardLongFft(frame.data, spectrum.data);
    fftwf_execute_dft_r2c(recorded.forward, frame.data, reinterpret_cast<fftwf_complex*>(expected.data));
    // Comparing bytes tells 0.0 from -0.0, which a float comparison would call equal.
    ASSERT_EQ(std::memcmp(spectrum.data, expected.data, 2 * kLongFftBins * sizeof(float)), 0)
        << "forward, round " << round;
    AlignedFloats out(kLongFftSize), expectedOut(kLongFftSize);
    inverseLongFft(spectrum.data, out.data);
    // A complex-to-real transform may overwrite its input, so each inverse reads its own copy of
    // the spectrum, just shown identical.
    fftwf_execute_dft_c2r(recorded.inverse, reinterpret_cast<fftwf_complex*>(expected.data),
                          expectedOut.data);
    ASSERT_EQ(std::memcmp(out.data, expectedOut.data, kLongFftSize * sizeof(float)), 0)
        << "inverse, round " << round;
  }
  destroyFftPlans(recorded);
}

}  // namespace
}  // namespace quellix
