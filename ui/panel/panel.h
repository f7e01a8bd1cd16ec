#pragma once
// The panel over the main window's client area: five sliders, twelve
// buttons, two level meters and the background picture, at their places.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "ui/panel/bitmap_button.h"
#include "ui/panel/bitmap_slider.h"
#include "ui/panel/level_meter.h"
#include "ui/panel/picture_widget.h"

namespace quellix {

inline constexpr int kPanelWidth = 438;
inline constexpr int kPanelHeight = 330;
inline constexpr int kBackgroundPicture = 184;
inline constexpr int32_t kSliderMargin = 6;

// Sliders and buttons in panel order; the values are indexes into the tables.
enum SliderIndex { kThreshold, kAttenuation, kSensitivity, kOutputLeft, kOutputRight, kSliderCount };
enum ButtonIndex {
  kNoiseReductionButton,
  kPopButton,
  kFiltersButton,
  kRumbleButton,
  kHum50Button,
  kHum60Button,
  kResetButton,
  kLockButton,
  kPlayButton,
  kInOutButton,
  kApplyButton,
  kCancelButton,
  kButtonCount
};

struct SliderLayout {
  int32_t captureCode;
  int x, y, width, height;
  int32_t initialPosition;
  int track, thumb;
};

struct ButtonLayout {
  int32_t captureCode;
  int x, y, width, height;
  int32_t initialState;
  int off, on, pressFromOff, pressFromOn;
};

struct MeterLayout {
  int x, y, width, height;
  int strip;
};

inline constexpr std::array<SliderLayout, kSliderCount> kSliderLayout = {{
    {2, 44, 113, 16, 121, 54, 189, 187},   // Threshold
    {3, 88, 113, 16, 121, 0, 182, 190},    // Attenuation
    {4, 179, 113, 16, 121, 54, 185, 186},  // Sensitivity
    {5, 349, 104, 16, 111, 49, 183, 188},  // Output left
    {6, 380, 104, 16, 111, 49, 144, 188},  // Output right
}};

inline constexpr std::array<ButtonLayout, kButtonCount> kButtonLayout = {{
    {10, 19, 67, 121, 29, 0, 149, 172, 172, 149},  // Noise Reduction
    {11, 152, 67, 73, 27, 0, 150, 173, 173, 150},  // Pop
    {12, 239, 66, 71, 28, 0, 148, 174, 174, 148},  // Filters
    {13, 238, 114, 56, 18, 0, 175, 180, 180, 175}, // Rumble
    {14, 237, 133, 75, 17, 0, 179, 176, 176, 179}, // 50 Hz Hum
    {15, 238, 151, 75, 19, 0, 177, 178, 178, 177}, // 60 Hz Hum
    {16, 331, 219, 45, 17, 0, 168, 168, 170, 170}, // Reset
    {17, 331, 237, 41, 17, 0, 169, 171, 171, 169}, // Lock
    {20, 322, 269, 49, 46, 0, 123, 125, 125, 123}, // Play
    {21, 376, 268, 49, 47, 1, 121, 119, 119, 121}, // In/Out
    {22, 239, 275, 76, 38, 0, 126, 126, 113, 113}, // Apply
    {23, 155, 275, 75, 37, 0, 115, 115, 117, 117}, // Cancel
}};

inline constexpr MeterLayout kLeftMeterLayout = {336, 101, 8, 110, 130};
inline constexpr MeterLayout kRightMeterLayout = {400, 101, 8, 110, 130};

struct Panel {
  std::array<BitmapSlider, kSliderCount> sliders;
  std::array<BitmapButton, kButtonCount> buttons;
  LevelMeter leftMeter;
  LevelMeter rightMeter;
  PictureWidget* background = nullptr;
};

// Makes every control over `parent` (the client area) in panel order, the
// background beneath them, draws the sliders at their first positions and
// gives each button its first picture. Returns 0.
int createPanel(QWidget* parent, Panel& panel);
// Releases the controls: the meters, the sliders, then the buttons.
void destroyPanel(Panel& panel);

}  // namespace quellix
