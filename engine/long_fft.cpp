#include "engine/long_fft.h"

#include <cstdlib>

#include "engine/fft.h"
#include "engine/fftw_library.h"
#include "engine/long_fft_plans.h"

namespace quellix {

extern const char kLongFftWisdom[];  // long_fft_wisdom.cpp, made by the build

namespace {

// The plans come from the wisdom the build measured (fft_wisdom_tool.cpp
// --long), so every run on one machine makes the same ones, whatever the
// load. FFTW's wisdom is shared by all its plans: the classic noise
// reduction's plans are made first, from their own wisdom, so that this
// one never reaches them. Where the recorded wisdom does not apply (a
// build for another machine), FFTW_ESTIMATE plans afresh, the same way in
// every run too.
struct LongFftPlans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;

  LongFftPlans() {
    prepareFftPlans();
    const FftPlanPair made = plansFromWisdom(kLongFftWisdom, kLongFftPlanning, makeLongFftPlans);
    forward = made.forward;
    inverse = made.inverse;
  }
};

const LongFftPlans& plans() {
  static const LongFftPlans instance;
  return instance;
}

}  // namespace

void prepareLongFftPlans() { (void)plans(); }

void forwardLongFft(const float* frame, float* spectrum) {
  fftwLibrary().execute_dft_r2c(plans().forward, const_cast<float*>(frame),
                        reinterpret_cast<fftwf_complex*>(spectrum));
}

void inverseLongFft(float* spectrum, float* frame) {
  fftwLibrary().execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(spectrum), frame);
}

}  // namespace quellix
