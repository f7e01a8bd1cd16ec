#pragma once
// Making the two plans of the noise reduction's transforms (fft.h), in one
// place for the engine and for the build step that records FFTW's wisdom of
// them (fft_wisdom_tool.cpp).

#include <fftw3.h>

namespace quellix {

struct FftPlanPair {
  fftwf_plan forward = nullptr;  // 1024-point r2c, in place on a scratch of n + 2 floats
  fftwf_plan inverse = nullptr;  // 1024-point c2r, from the scratch into a frame
};

// Plans both transforms with `flags` on buffers of the alignment every
// caller's scratch and frame have, so that new-array execution on those
// buffers is allowed. Either plan is null when FFTW cannot make it with
// these flags (FFTW_WISDOM_ONLY without the wisdom for it).
FftPlanPair makeFftPlans(unsigned flags);

// Destroys both plans, each if present.
void destroyFftPlans(FftPlanPair& plans);

// The plans `make` makes with `flags | FFTW_WISDOM_ONLY` from `wisdom`
// (FFTW's exported text; empty for none); where that wisdom does not apply
// (a build for another machine, whose processor lacks an instruction set
// it names), made afresh with FFTW_ESTIMATE, the same way in every run too.
// Aborts when neither gives both plans.
FftPlanPair plansFromWisdom(const char* wisdom, unsigned flags, FftPlanPair (*make)(unsigned));

}  // namespace quellix
