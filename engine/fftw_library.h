#pragma once
// FFTW single precision, loaded with dlopen when the first plan is made:
// a Processor without noise reduction never needs it, and loading it with
// the program (mapping and relocating 2.3 MB) cost about 0.15 ms of every
// start of quellix-render, more on a busy machine. The types and constants
// still come from <fftw3.h>; each function is the library's own, taken by
// its name. A program that links FFTW itself gets the same library (and
// the same planner and wisdom) back from dlopen.

#include <fftw3.h>

namespace quellix {

struct FftwLibrary {
  decltype(&::fftwf_plan_dft_r2c_1d) plan_dft_r2c_1d;
  decltype(&::fftwf_plan_dft_c2r_1d) plan_dft_c2r_1d;
  decltype(&::fftwf_execute_dft_r2c) execute_dft_r2c;
  decltype(&::fftwf_execute_dft_c2r) execute_dft_c2r;
  decltype(&::fftwf_destroy_plan) destroy_plan;
  decltype(&::fftwf_alloc_real) alloc_real;
  decltype(&::fftwf_free) free;
  decltype(&::fftwf_import_wisdom_from_string) import_wisdom_from_string;
  decltype(&::fftwf_forget_wisdom) forget_wisdom;
};

inline constexpr const char kFftwLibraryName[] = "libfftw3f.so.3";

// The library, loaded on the first call (from any thread; once per process;
// not real-time safe, so the plans are made through it before any Process).
// The engine cannot work without it: the process aborts, saying why, when
// it cannot be loaded.
const FftwLibrary& fftwLibrary();

}  // namespace quellix
