#pragma once
// The 1024-point real transform pair of noise reduction. Forward unscaled,
// inverse divided by 1024, so forward then inverse returns the frame. Two
// layouts of the spectrum: FFTW's own in a row of kFftScratchSize floats
// (element 2k = Re, 2k+1 = Im of bin k for k = 0..512; Im of bins 0 and 512
// are 0), which the noise reduction transforms in place, and the packed one
// of 1024 floats (element 0 = Re(bin 0); elements 2k-1, 2k = Re, Im of bin k
// for k = 1..511; element 1023 = Re(bin 512)).
//
// Built on FFTW single precision with an in-place r2c plan and a c2r plan
// from the spectrum into a second buffer, made once per process (FFTW's
// planner is not thread-safe, executing a plan is). FFTW_ESTIMATE keeps the
// choice of algorithm, and with it every rounding, the same from run to run,
// so renders are reproducible; the plans come from the wisdom of that choice
// recorded at build time (fft.cpp).

namespace quellix {

inline constexpr int kFftSize = 1024;
inline constexpr int kFftScratchSize = kFftSize + 2;  // in-place r2c needs n/2+1 complex
inline constexpr int kFftAlignment = 64;              // scratch must be aligned to this

// Makes the shared plans if they do not exist yet. Not real-time safe; the
// Processor calls it when noise reduction is switched on, so that Process
// never plans and a Processor without noise reduction never plans at all.
void prepareFftPlans();

// FFTW's layout. row: kFftScratchSize floats aligned to kFftAlignment; the
// forward transform takes the frame in row[0..1023] and leaves its spectrum
// in the row. The inverse reads the spectrum in `row` (and destroys it) and
// writes the frame, scaled, to `frame`, which may be the row itself; `work`
// (1024 aligned floats, not the row) takes FFTW's unscaled result on the
// way. Real-time safe once the plans exist.
void forwardFft(float* row);
void inverseFft(float* row, float* frame, float* work);
// The inverse without the division by 1024: FFTW's result into `work`.
void inverseFftUnscaled(float* row, float* work);

// The packed layout. frame: 1024 floats, transformed in place. frame and
// scratch (kFftScratchSize floats) are aligned to kFftAlignment. Real-time safe once the plans exist:
// neither allocates.
void forwardFftPacked(float* frame, float* scratch);
void inverseFftPacked(float* frame, float* scratch);

}  // namespace quellix
