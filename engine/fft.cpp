#include "engine/fft.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>

namespace quellix {
namespace {

struct FftPlans {
  fftwf_plan forward = nullptr;  // in place on the scratch
  fftwf_plan inverse = nullptr;  // from the scratch into the frame

  FftPlans() {
    // Plan on buffers of the alignment every caller's scratch and frame have,
    // so that new-array execution on those buffers is allowed. The inverse
    // runs out of place: FFTW's in-place c2r plan is the same transform behind
    // a buffer that it allocates on every execution.
    float* buffer = fftwf_alloc_real(kFftScratchSize);
    float* frame = fftwf_alloc_real(kFftSize);
    forward = fftwf_plan_dft_r2c_1d(kFftSize, buffer, reinterpret_cast<fftwf_complex*>(buffer),
                                    FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_1d(kFftSize, reinterpret_cast<fftwf_complex*>(buffer), frame,
                                    FFTW_ESTIMATE);
    fftwf_free(frame);
    fftwf_free(buffer);
    if (forward == nullptr || inverse == nullptr) std::abort();
  }
};

const FftPlans& plans() {
  static const FftPlans instance;
  return instance;
}

}  // namespace

void prepareFftPlans() { (void)plans(); }

void forwardFftPacked(float* frame, float* scratch) {
  std::memcpy(scratch, frame, kFftSize * sizeof(float));
  fftwf_execute_dft_r2c(plans().forward, scratch, reinterpret_cast<fftwf_complex*>(scratch));
  // FFTW lays out [Re0, Im0 (= 0), Re1, Im1, ..., Re512, Im512 (= 0)].
  frame[0] = scratch[0];
  std::memcpy(frame + 1, scratch + 2, (kFftSize - 2) * sizeof(float));
  frame[kFftSize - 1] = scratch[kFftSize];
}

void inverseFftPacked(float* frame, float* scratch) {
  scratch[0] = frame[0];
  scratch[1] = 0.0f;
  std::memcpy(scratch + 2, frame + 1, (kFftSize - 2) * sizeof(float));
  scratch[kFftSize] = frame[kFftSize - 1];
  scratch[kFftSize + 1] = 0.0f;
  fftwf_execute_dft_c2r(plans().inverse, reinterpret_cast<fftwf_complex*>(scratch), frame);
  const float scale = 1.0f / kFftSize;  // a power of two: the same as dividing
  for (int n = 0; n < kFftSize; ++n) frame[n] *= scale;
}

}  // namespace quellix
