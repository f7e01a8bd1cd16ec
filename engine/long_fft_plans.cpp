#include "engine/long_fft_plans.h"

#include "engine/long_fft.h"

namespace quellix {

LongFftPlanPair makeLongFftPlans(unsigned flags) {
  float* frame = fftwf_alloc_real(kLongFftSize);
  float* spectrum = fftwf_alloc_real(2 * kLongFftBins);
  LongFftPlanPair plans;
  plans.forward = fftwf_plan_dft_r2c_1d(kLongFftSize, frame,
                                        reinterpret_cast<fftwf_complex*>(spectrum), flags);
  plans.inverse = fftwf_plan_dft_c2r_1d(kLongFftSize, reinterpret_cast<fftwf_complex*>(spectrum),
                                        frame, flags | FFTW_DESTROY_INPUT);
  fftwf_free(spectrum);
  fftwf_free(frame);
  return plans;
}

void destroyLongFftPlans(LongFftPlanPair& plans) {
  if (plans.forward != nullptr) fftwf_destroy_plan(plans.forward);
  if (plans.inverse != nullptr) fftwf_destroy_plan(plans.inverse);
  plans = {};
}

}  // namespace quellix
