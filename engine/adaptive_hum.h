#pragma once
// State of the adaptive hum and rumble removal.
//
// Hum, method: subtraction of a synthesised estimate. One oscillator per
// harmonic of the mains (50 or 60 Hz nominal) up to 1 kHz; per channel, a
// two-weight LMS canceller per harmonic (Widrow's adaptive notch) fits the
// hum's amplitude and phase and subtracts it. The cancellers start wide
// (fast capture) and narrow to notches 1 Hz wide within a quarter second,
// so the bass beside the harmonics is left alone. A phase-locked loop
// follows the mains as it drifts (up to +-1 Hz): every 3 ms
// the turn of the cancellers' weights, averaged over the harmonics, is the
// oscillators' phase error; they take it up (the weights are turned back by
// as much) and a share of it goes into the frequency.
//
// Rumble, method: a 4th-order Butterworth high-pass at 30 Hz (two biquads),
// minimum phase: no delay and no pre-ringing before transients, at the cost
// of a phase shift that fades above 100 Hz. Both work sample by sample with
// no latency.

#include <cstdint>

namespace quellix {

inline constexpr double kHumHighestHz = 1000.0;  // the highest harmonic removed
inline constexpr int kHumMaxHarmonics = 20;   // 1 kHz at 50 Hz
inline constexpr int kHumLanes = 4;           // harmonics are processed four at a time
inline constexpr int kHumSlots = 20;          // kHumMaxHarmonics rounded up to kHumLanes
inline constexpr double kHumBlockSeconds = 0.003;  // time between loop corrections
inline constexpr int kRumbleSections = 2;
inline constexpr int kAdaptiveHumLatency = 0;

// Written by adaptiveHumProcess and adaptiveHumReset only.
struct AdaptiveHumState {
  int32_t ahRate = 0;                          // rate the constants belong to; 0 = none
  float ahNominal = 0;                         // nominal mains frequency of the running estimate
  double ahFrequency = 0;                      // tracked mains frequency in Hz
  double ahPhase = 0;                          // phase of the fundamental in cycles, 0..1
  int32_t ahHarmonics = 0;                     // harmonics in use
  int32_t ahBlockFill = 0;                     // samples of the running block
  int32_t ahBlockFrames = 1;                   // samples per block at this rate
  float ahStep = 0;                            // LMS step of the running block
  double ahSeconds = 0;                        // time since the estimate started
  // Oscillators: cos and sin of h * phase, advanced by rotation each sample.
  alignas(16) float ahCos[kHumSlots];
  alignas(16) float ahSin[kHumSlots];
  alignas(16) float ahRotCos[kHumSlots];
  alignas(16) float ahRotSin[kHumSlots];
  // Weights per channel and harmonic; the block's starting weights for the loop.
  alignas(16) float ahWeightCos[2][kHumSlots];
  alignas(16) float ahWeightSin[2][kHumSlots];
  float ahBlockStartCos[2][kHumSlots];         // the weights when the block started
  float ahBlockStartSin[2][kHumSlots];
  // Rumble high-pass: coefficients per section (b0 b1 b2 a1 a2) and state.
  double rbCoefficients[kRumbleSections][5];
  double rbState[kRumbleSections][2][2];       // [section][channel][z1, z2]
};

void adaptiveHumReset(AdaptiveHumState& s);
// frames * channels interleaved samples from `in` to `out`, with hum at
// `mainsHz` (50 or 60; 0 = no hum removal) and/or rumble removed. Real-time safe.
void adaptiveHumProcess(AdaptiveHumState& s, int32_t rate, float mainsHz, bool rumble,
                        const float* in, float* out, int channels, int32_t frames);

}  // namespace quellix
