#include "engine/long_fft_plans.h"

#include "engine/long_fft.h"

namespace quellix {

FftPlanPair makeLongFftPlans(unsigned flags) {
  float* frame = fftwf_alloc_real(kLongFftSize);
  float* spectrum = fftwf_alloc_real(2 * kLongFftBins);
  FftPlanPair plans;
  plans.forward = fftwf_plan_dft_r2c_1d(kLongFftSize, frame,
                                        reinterpret_cast<fftwf_complex*>(spectrum), flags);
  plans.inverse = fftwf_plan_dft_c2r_1d(kLongFftSize, reinterpret_cast<fftwf_complex*>(spectrum),
                                        frame, flags | FFTW_DESTROY_INPUT);
  fftwf_free(spectrum);
  fftwf_free(frame);
  return plans;
}

}  // namespace quellix
