/*
 * Plans the transform pair through the loaded FFTW library. plansFromWisdom first asks its maker
 * for plans from recorded wisdom alone, then plans afresh if that yields less than a full pair.
 */
#include "engine/fft_plans.h"

#include <cstdlib>

#include "engine/fft.h"
#include "engine/fftw_library.h"

namespace quellix {

FftPlanPair makeFftPlans(unsigned flags) {
  // The inverse runs out of place: FFTW's in-place c2r plan is the same
  // transform behind a buffer that it allocates on every execution.
  const FftwLibrary& fftw = fftwLibrary();
  float* buffer = fftw.alloc_real(kFftScratchSize);
  float* frame = fftw.alloc_real(kFftSize);
  FftPlanPair plans;
  plans.forward = fftw.plan_dft_r2c_1d(kFftSize, buffer, reinterpret_cast<fftwf_complex*>(buffer), flags);
  plans.inverse = fftw.plan_dft_c2r_1d(kFftSize, reinterpret_cast<fftwf_complex*>(buffer), frame, flags);
  // FFTW plans outlive the arrays they were planned on, provided they are executed on other arrays
  // through the new-array calls.
  fftw.free(frame);
  fftw.free(buffer);
  return plans;
}

void destroyFftPlans(FftPlanPair& plans) {
  if (plans.forward != nullptr) fftwLibrary().destroy_plan(plans.forward);
  if (plans.inverse != nullptr) fftwLibrary().destroy_plan(plans.inverse);
  plans = {};
}

FftPlanPair plansFromWisdom(const char* wisdom, unsigned flags, FftPlanPair (*make)(unsigned)) {
  FftPlanPair made;
  if (wisdom[0] != '\0' && fftwLibrary().import_wisdom_from_string(wisdom) != 0) {
    made = make(flags | FFTW_WISDOM_ONLY);
    if (made.forward == nullptr || made.inverse == nullptr) {
      // One plan may exist without the other; this frees it and nulls the pair, which is what
      // triggers the fresh planning below.
      destroyFftPlans(made);
      fftwLibrary().forget_wisdom();
    }
  }
  if (made.forward == nullptr) made = make(FFTW_ESTIMATE);
  if (made.forward == nullptr || made.inverse == nullptr) std::abort();
  return made;
}

}  // namespace quellix
