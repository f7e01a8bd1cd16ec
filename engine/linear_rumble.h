#pragma once
// State of the linear-phase rumble high-pass.
//
// Method: the input less a linear-phase low-pass of it, both delayed alike
// (so the bass above the corner keeps its phase and shape exactly). The
// low-pass runs at about 700 Hz: decimation by a quadratic B-spline (three
// box filters, R frames each), a Kaiser-windowed FIR there that also undoes
// the B-splines' droop, and interpolation by the same B-spline. Passband to
// kRumblePassHz, stopband from kRumbleStopHz; delay 3 (R - 1) + R (N - 1) / 2
// frames for N taps, at most kLinearRumbleMaxDelay.

#include <cstdint>

namespace quellix {

inline constexpr double kRumbleLowRateHz = 700.0;  // rate of the low-pass's FIR, about
inline constexpr double kRumblePassHz = 30.0;      // removed up to here
inline constexpr double kRumbleStopHz = 45.0;      // kept from here (the mains' fundamental too)
inline constexpr int kLinearRumbleMaxFactor = 300; // R at 192 kHz is 274
inline constexpr int kLinearRumbleMaxTaps = 161;
inline constexpr int kLinearRumbleRing = 16384;    // frames of input kept (a power of two)
inline constexpr int kLinearRumbleMaxDelay = 8192;  // at most half the hum's look-ahead: fewer taps at high rates

// Written by linearRumbleProcess and linearRumbleReset only.
struct LinearRumbleState {
  int32_t lrRate = 0;                          // rate the filters belong to; 0 = none
  int32_t lrFactor = 1;                        // R: frames per low-rate sample
  int32_t lrTaps = 1;                          // N: taps of the low-rate FIR (odd)
  int32_t lrDelay = 0;                         // the high-pass's delay in frames
  int64_t lrFrames = 0;                        // frames taken in since the reset
  int32_t lrPhase = 0;                         // lrFrames modulo lrFactor
  float lrSpline[3 * kLinearRumbleMaxFactor];  // the B-spline, 3 R - 2 taps (zero after), sum 1
  float lrInterpolationPairs[3][2 * kLinearRumbleMaxFactor];  // R times the B-spline's taps p, p + R,
                                               // p + 2 R, each twice (stereo frames)
  float lrSplinePairs[6 * kLinearRumbleMaxFactor];  // each of the B-spline's taps twice (stereo frames)
  float lrFir[kLinearRumbleMaxTaps];           // the low-rate FIR
  float lrFirReversed[kLinearRumbleMaxTaps];   // and its taps last first (oldest sample first)
  float lrInput[kLinearRumbleRing][2];         // the last frames of input, a ring
  float lrLow[2][2 * kLinearRumbleMaxTaps];    // the last N decimated samples per channel, a ring
                                               // written twice (at and at + N), so N in a row
  float lrLowPassed[2][3];                     // the FIR's last three outputs, newest first
  int32_t lrLowAt = 0;                         // next slot of lrLow
};

void linearRumbleReset(LinearRumbleState& s);
// `out` = `in` without its rumble, lrDelay frames later (lrDelay is set for
// `rate` on the first call and after a reset). `out` may be `in`. When
// `delayed` is given, it receives `in` itself lrDelay frames later (the frames
// `out` was made from). Real-time safe.
void linearRumbleProcess(LinearRumbleState& s, int32_t rate, const float* in, float* out, int channels,
                         int32_t frames, float* delayed = nullptr);
// The delay at `rate`, in frames.
int32_t linearRumbleDelay(int32_t rate);

}  // namespace quellix
