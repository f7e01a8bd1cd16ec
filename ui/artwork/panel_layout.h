#pragma once
// Where each control sits on the 438 x 330 panel, as far as the artwork
// needs it: the background leaves room for the controls and prints their
// scales, and the keys are drawn over the panel pixels they cover.

#include <QRect>

namespace quellix::art {

inline constexpr QSize kPanelSize(438, 330);

// Sliders: a track of 121 rows has thumb positions 0..109, one of 111 rows
// 0..99; the 13-row thumb covers rows position..position + 12.
inline constexpr int kThumbHeight = 13;
inline constexpr int kThumbMiddle = 6;
inline constexpr int kLongTravel = 109;
inline constexpr int kShortTravel = 99;

inline constexpr QRect kThresholdSlider(44, 113, 16, 121);
inline constexpr QRect kAttenuationSlider(88, 113, 16, 121);
inline constexpr QRect kSensitivitySlider(179, 113, 16, 121);
inline constexpr QRect kOutputLeftSlider(349, 104, 16, 111);
inline constexpr QRect kOutputRightSlider(380, 104, 16, 111);

inline constexpr QRect kLeftMeter(336, 101, 8, 110);
inline constexpr QRect kRightMeter(400, 101, 8, 110);

inline constexpr QRect kNoiseReductionButton(19, 67, 121, 29);
inline constexpr QRect kPopButton(152, 67, 73, 27);
inline constexpr QRect kFiltersButton(239, 66, 71, 28);
inline constexpr QRect kRumbleButton(238, 114, 56, 18);
inline constexpr QRect kHum50Button(237, 133, 75, 17);
inline constexpr QRect kHum60Button(238, 151, 75, 19);
inline constexpr QRect kResetButton(331, 219, 45, 17);
inline constexpr QRect kLockButton(331, 237, 41, 17);
inline constexpr QRect kPlayKey(322, 269, 49, 46);
inline constexpr QRect kInOutKey(376, 268, 49, 47);
inline constexpr QRect kApplyKey(239, 275, 76, 38);
inline constexpr QRect kCancelKey(155, 275, 75, 37);

// The row of the track (0 = its top) whose scale label i of n lies on: the
// thumb's middle row for a position spread evenly over the travel. Halves
// round down, so the middle label of a seven-step scale meets the mark of
// the default position (54 of 109, 49 of 99).
constexpr int scaleRow(int i, int n, int travel) {
  const int num = i * travel;
  const int den = n - 1;
  return kThumbMiddle + (2 * num + den - 1) / (2 * den);
}

}  // namespace quellix::art
