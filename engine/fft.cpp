#include "engine/fft.h"

#include <cstdlib>
#include <cstring>

#include "engine/fft_plans.h"
#include "engine/fftw_library.h"

namespace quellix {

extern const char kFftWisdom[];  // fft_wisdom.cpp, made by the build

namespace {

// The plans are made from the wisdom that the build recorded while FFTW
// planned the same transforms with FFTW_ESTIMATE (fft_wisdom_tool.cpp): the
// same plans, so the same roundings, in a tenth of the planning time of
// start-up. Where that wisdom does not apply (a build for another machine,
// whose processor lacks an instruction set it names), FFTW_ESTIMATE plans
// them afresh. Either way every run on one machine makes the same plans.
struct FftPlans {
  fftwf_plan forward = nullptr;  // in place on the scratch
  fftwf_plan inverse = nullptr;  // from the scratch into the frame

  FftPlans() {
    const FftPlanPair made = plansFromWisdom(kFftWisdom, FFTW_ESTIMATE, makeFftPlans);
    forward = made.forward;
    inverse = made.inverse;
  }
};

const FftPlans& plans() {
  static const FftPlans instance;
  return instance;
}

}  // namespace

void prepareFftPlans() { (void)plans(); }

void forwardFft(float* row) {
  fftwLibrary().execute_dft_r2c(plans().forward, row, reinterpret_cast<fftwf_complex*>(row));
}

void inverseFftUnscaled(float* row, float* work) {
  row[1] = 0.0f;             // Im(bin 0)
  row[kFftSize + 1] = 0.0f;  // Im(bin 512)
  fftwLibrary().execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(row), work);
}

void inverseFft(float* row, float* frame, float* work) {
  inverseFftUnscaled(row, work);
  const float scale = 1.0f / kFftSize;  // a power of two: the same as dividing
  for (int n = 0; n < kFftSize; ++n) frame[n] = work[n] * scale;
}

void forwardFftPacked(float* frame, float* scratch) {
  std::memcpy(scratch, frame, kFftSize * sizeof(float));
  forwardFft(scratch);
  // FFTW lays out [Re0, Im0 (= 0), Re1, Im1, ..., Re512, Im512 (= 0)].
  frame[0] = scratch[0];
  std::memcpy(frame + 1, scratch + 2, (kFftSize - 2) * sizeof(float));
  frame[kFftSize - 1] = scratch[kFftSize];
}

void inverseFftPacked(float* frame, float* scratch) {
  scratch[0] = frame[0];
  std::memcpy(scratch + 2, frame + 1, (kFftSize - 2) * sizeof(float));
  scratch[kFftSize] = frame[kFftSize - 1];
  inverseFft(scratch, frame, frame);
}

}  // namespace quellix
