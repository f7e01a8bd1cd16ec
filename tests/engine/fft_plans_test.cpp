// The noise reduction's transforms come from plans made out of the wisdom
// recorded at build time; they must round exactly as the plans FFTW_ESTIMATE
// makes afresh, or every render with noise reduction would change.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fft.h"
#include "engine/fft_plans.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

struct AlignedFloats {
  explicit AlignedFloats(int n) : data(fftwf_alloc_real(static_cast<size_t>(n))) {}
  ~AlignedFloats() { fftwf_free(data); }
  float* data;
};

TEST(FftPlans, TransformBitForBitAsFreshlyEstimatedPlans) {
  prepareFftPlans();
  fftwf_forget_wisdom();  // so that the fresh plans are planned, not recalled
  FftPlanPair fresh = makeFftPlans(FFTW_ESTIMATE);
  ASSERT_NE(fresh.forward, nullptr);
  ASSERT_NE(fresh.inverse, nullptr);

  AlignedFloats frame(kFftSize), scratch(kFftScratchSize), freshIn(kFftScratchSize), freshOut(kFftSize);
  test::Noise noise(7);
  for (int round = 0; round < 4; ++round) {
    for (int n = 0; n < kFftSize; ++n) frame.data[n] = static_cast<float>(noise.next());
    std::memcpy(freshIn.data, frame.data, kFftSize * sizeof(float));

    forwardFftPacked(frame.data, scratch.data);
    fftwf_execute_dft_r2c(fresh.forward, freshIn.data, reinterpret_cast<fftwf_complex*>(freshIn.data));
    ASSERT_EQ(std::memcmp(frame.data, freshIn.data, sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(frame.data + 1, freshIn.data + 2, (kFftSize - 2) * sizeof(float)), 0)
        << "forward, round " << round;
    ASSERT_EQ(std::memcmp(frame.data + kFftSize - 1, freshIn.data + kFftSize, sizeof(float)), 0);

    inverseFftPacked(frame.data, scratch.data);
    freshIn.data[1] = freshIn.data[kFftSize + 1] = 0.0f;
    fftwf_execute_dft_c2r(fresh.inverse, reinterpret_cast<fftwf_complex*>(freshIn.data), freshOut.data);
    for (int n = 0; n < kFftSize; ++n) {
      const float expected = freshOut.data[n] * (1.0f / kFftSize);
      ASSERT_EQ(std::memcmp(&frame.data[n], &expected, sizeof(float)), 0) << "inverse, n = " << n;
    }
  }
  destroyFftPlans(fresh);
}

}  // namespace
}  // namespace quellix
