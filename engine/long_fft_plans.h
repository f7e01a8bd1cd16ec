#pragma once
// Making the adaptive noise reduction's 3072-point transform pair
// (long_fft.h), in one place for the engine and for the build step that
// measures and records FFTW's wisdom of it (fft_wisdom_tool.cpp).

#include <fftw3.h>

#include "engine/fft_plans.h"

namespace quellix {

// How thoroughly the build's wisdom tool plans the pair: it times the
// candidates on the build machine; the engine then makes the plans from
// that recorded wisdom alone, so every run makes the same ones.
inline constexpr unsigned kLongFftPlanning = FFTW_PATIENT;

// Plans the 3072-point pair: r2c out of place, and c2r out of place that
// may destroy its input. Both with `flags` on buffers of the callers' alignment, so that
// new-array execution on their buffers is allowed. Either plan is null when
// FFTW cannot make it with these flags (FFTW_WISDOM_ONLY without the wisdom).
FftPlanPair makeLongFftPlans(unsigned flags);

}  // namespace quellix
