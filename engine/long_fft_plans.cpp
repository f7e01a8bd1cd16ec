/*
 * Plans both directions on scratch buffers from FFTW's allocator, sized for the real frame and its
 * interleaved bins.
 */
#include "engine/long_fft_plans.h"

#include "engine/fftw_library.h"
#include "engine/long_fft.h"

namespace quellix {

FftPlanPair makeLongFftPlans(unsigned flags) {
  const FftwLibrary& fftw = fftwLibrary();
  float* frame = fftw.alloc_real(kLongFftSize);
  float* spectrum = fftw.alloc_real(2 * kLongFftBins);
  FftPlanPair plans;
  plans.forward = fftw.plan_dft_r2c_1d(kLongFftSize, frame, reinterpret_cast<fftwf_complex*>(spectrum), flags);
  plans.inverse = fftw.plan_dft_c2r_1d(kLongFftSize, reinterpret_cast<fftwf_complex*>(spectrum), frame,
                                       flags | FFTW_DESTROY_INPUT);
  // The plans outlive these buffers, since long_fft.cpp passes its own arrays at execution.
  fftw.free(spectrum);
  fftw.free(frame);
  return plans;
}

}  // namespace quellix
