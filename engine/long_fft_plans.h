#pragma once
// Making the adaptive noise reduction's 2048-point transform pair
// (long_fft.h), in one place for the engine and for the build step that
// measures and records FFTW's wisdom of it (fft_wisdom_tool.cpp).

#include <fftw3.h>

namespace quellix {

// How thoroughly the build's wisdom tool plans the pair: it times the
// candidates on the build machine; the engine then makes the plans from
// that recorded wisdom alone, so every run makes the same ones.
inline constexpr unsigned kLongFftPlanning = FFTW_PATIENT;

struct LongFftPlanPair {
  fftwf_plan forward = nullptr;  // 2048-point r2c, out of place
  fftwf_plan inverse = nullptr;  // 2048-point c2r, out of place, may destroy its input
};

// Plans both with `flags` on buffers of the callers' alignment, so that
// new-array execution on their buffers is allowed. Either plan is null when
// FFTW cannot make it with these flags (FFTW_WISDOM_ONLY without the wisdom).
LongFftPlanPair makeLongFftPlans(unsigned flags);

// Destroys both plans, each if present.
void destroyLongFftPlans(LongFftPlanPair& plans);

}  // namespace quellix
