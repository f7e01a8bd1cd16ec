#include "engine/long_fft.h"

#include <fftw3.h>

#include <cstdlib>

namespace quellix {
namespace {

struct LongFftPlans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;

  LongFftPlans() {
    // Planned out of place on buffers of the callers' alignment, so that
    // new-array execution on their buffers is allowed.
    float* frame = fftwf_alloc_real(kLongFftSize);
    float* spectrum = fftwf_alloc_real(2 * kLongFftBins);
    forward = fftwf_plan_dft_r2c_1d(kLongFftSize, frame, reinterpret_cast<fftwf_complex*>(spectrum),
                                    FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_1d(kLongFftSize, reinterpret_cast<fftwf_complex*>(spectrum), frame,
                                    FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_free(spectrum);
    fftwf_free(frame);
    if (forward == nullptr || inverse == nullptr) std::abort();
  }
};

const LongFftPlans& plans() {
  static const LongFftPlans instance;
  return instance;
}

}  // namespace

void prepareLongFftPlans() { (void)plans(); }

void forwardLongFft(const float* frame, float* spectrum) {
  fftwf_execute_dft_r2c(plans().forward, const_cast<float*>(frame),
                        reinterpret_cast<fftwf_complex*>(spectrum));
}

void inverseLongFft(float* spectrum, float* frame) {
  fftwf_execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(spectrum), frame);
}

}  // namespace quellix
