#pragma once
// The 3072-point real transform pair of the adaptive noise reduction, on
// FFTW single precision: forward from a frame of 3072 floats into 1537
// complex bins (interleaved re, im), inverse back, unscaled both ways
// (forward then inverse multiplies by 3072).
//
// The plans are made once per process (FFTW's planner is not thread-safe,
// executing a plan is) from wisdom the build measured, else with
// FFTW_ESTIMATE (long_fft.cpp), so the rounding is the same from run to run
// and renders are reproducible.

namespace quellix {

inline constexpr int kLongFftSize = 3072;
inline constexpr int kLongFftBins = kLongFftSize / 2 + 1;
inline constexpr int kLongFftAlignment = 64;  // frame and spectrum must be aligned to this

// Makes the shared plans if they do not exist yet. Not real-time safe.
void prepareLongFftPlans();

// frame: kLongFftSize floats; spectrum: 2 * kLongFftBins floats. Both aligned
// to kLongFftAlignment. The inverse overwrites the spectrum. Real-time safe
// once the plans exist.
void forwardLongFft(const float* frame, float* spectrum);
void inverseLongFft(float* spectrum, float* frame);

}  // namespace quellix
