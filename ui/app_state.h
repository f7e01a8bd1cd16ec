#pragma once
// The window's state for the whole run: the texts loaded at start-up, the
// temporary file's path, the file dialogs' filters and folder, and the
// panel's state (what the mouse holds, the copies of the settings, Lock,
// the meter levels). The transport keeps the device choices and the file.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace quellix {

class BitmapButton;
class BitmapSlider;

inline constexpr size_t kTitleCapacity = 64;
inline constexpr size_t kPathCapacity = 260;
inline constexpr size_t kFilterBytes = 128;
inline constexpr size_t kOpenFilterBytes = 512;
// Open's "Sound Files" entry, the one it shows first.
inline constexpr int kSoundFilesFilterIndex = 1;
inline constexpr size_t kWindowTitleCapacity = 328;

enum DragMode : int32_t { kDragNone = 0, kDragSlider = 1, kDragButton = 2 };

struct PanelState {
  int32_t dragMode = kDragNone;
  int32_t captureCode = 0;
  BitmapSlider* heldSlider = nullptr;
  BitmapButton* heldButton = nullptr;
  // The positions and switches last handed to the Processor by the mouse or
  // loaded from a settings file.
  PanelSettings copies;
  int32_t lock = 0;
  int32_t meterLeft = 0;
  int32_t meterRight = 0;
};

struct AppState {
  std::string messageCaption;
  std::string titleBase;
  std::string openWaveTitle;
  std::string saveProcessedTitle;
  std::string saveRecordedTitle;
  std::string openSettingsTitle;
  std::string saveSettingsTitle;
  std::string tempFileName;
  // Where files written for the user go first; empty when the private
  // folder could not be made.
  std::string tempFilePath;
  // Lists of zero-terminated texts (name, pattern, ...) ending in an empty one.
  std::array<char, kFilterBytes> waveFilter{};
  std::array<char, kFilterBytes> settingsFilter{};
  // Open's list: the WAVE entry, every sound file Quellix reads, all files.
  std::array<char, kOpenFilterBytes> openFilter{};
  // Save's list for an open file in another container than WAVE, made when
  // Save... asks (WAVE files get waveFilter).
  std::array<char, kFilterBytes> containerFilter{};
  // The first folder of every file dialog (with its trailing separator).
  std::string mruDirectory;
  std::string recordingFormatText;
  PanelState panel;
};

// The start-up texts, the temporary file's path in `privateFolder` (none when
// empty) and the two filters.
void loadAppTexts(AppState& state, const std::string& privateFolder);

// The text of string `id` cut to `capacity` - 1 characters.
std::string loadText(int id, size_t capacity);

}  // namespace quellix
