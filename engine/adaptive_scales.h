#pragma once
// The panel's printed scales in the real units the adaptive modules take.
// The long sliders have positions 0..109 counted from the top, and their
// printed marks are spread evenly over 0..108 (the helper's exact-scales
// table): Threshold 36 .. -36 dB with 0 at position 54, Attenuation 0 ..
// 36 dB, Sensitivity 100 % .. 0 %.

#include <cstdint>

namespace quellix {

inline constexpr double kScaleSpan = 108.0;          // positions from the top mark to the bottom one
inline constexpr double kThresholdTopDb = 36.0;
inline constexpr double kAttenuationBottomDb = 36.0;
// Sensitivity 100 % flags at 4 robust deviations, 0 % at 16, geometrically between.
inline constexpr double kMostSensitiveDeviations = 4.0;
inline constexpr double kLeastSensitiveDeviations = 16.0;

// Threshold position to dB above the tracked noise floor.
inline double thresholdDbAt(int32_t position) {
  return kThresholdTopDb - 2.0 * kThresholdTopDb * position / kScaleSpan;
}

// Attenuation position to the largest reduction in dB.
inline double attenuationDbAt(int32_t position) {
  const double p = position < 0 ? 0 : position;
  return kAttenuationBottomDb * p / kScaleSpan;
}

// Sensitivity position to the click threshold in robust deviations.
double clickDeviationsAt(int32_t position);

}  // namespace quellix
