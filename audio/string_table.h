#pragma once
// The program's texts by their string numbers, so messages and titles read
// the same wherever they are shown.

#include <string_view>

namespace quellix {

inline constexpr int IDS_CAPTION = 8208;           // caption of every message box
inline constexpr int IDS_OPEN_WAVE_FAILED = 8230;
inline constexpr int IDS_NOT_PCM = 8231;
inline constexpr int IDS_NO_DATA_CHUNK = 8232;

// The text of string `id`; empty for an unknown number.
std::string_view loadString(int id);

}  // namespace quellix
