#pragma once
// The program's texts by their string numbers, so messages and titles read
// the same wherever they are shown.

#include <string_view>

namespace quellix {

inline constexpr int IDS_CAPTION = 8208;           // caption of every message box
inline constexpr int IDS_TITLE = 8209;             // the window title's base
inline constexpr int IDS_OPEN_WAVE_TITLE = 8211;
inline constexpr int IDS_WAVE_FILTER_NAME = 8212;
inline constexpr int IDS_WAVE_FILTER = 8213;
inline constexpr int IDS_ALL_FILTER_NAME = 8214;
inline constexpr int IDS_ALL_FILTER = 8215;
inline constexpr int IDS_OPEN_SETTINGS_TITLE = 8217;
inline constexpr int IDS_SETTINGS_FILTER_NAME = 8218;
inline constexpr int IDS_SETTINGS_FILTER = 8219;
inline constexpr int IDS_SAVE_PROCESSED_TITLE = 8220;
inline constexpr int IDS_SAVE_SETTINGS_TITLE = 8221;
inline constexpr int IDS_TEMP_FILE_NAME = 8222;
inline constexpr int IDS_SAVE_RECORDED_TITLE = 8223;
inline constexpr int IDS_INIT_FAILED = 8224;
inline constexpr int IDS_INSTANCE_FAILED = 8225;
inline constexpr int IDS_REGISTER_CLASS_FAILED = 8226;
inline constexpr int IDS_CREATE_WINDOW_FAILED = 8227;
inline constexpr int IDS_OPEN_WAVE_FAILED = 8230;
inline constexpr int IDS_NOT_PCM = 8231;
inline constexpr int IDS_NO_DATA_CHUNK = 8232;
inline constexpr int IDS_SOUND_FILTER_NAME = 8233;  // Open's entry for every sound file Quellix reads
// The file dialogs' failures, in the order of their codes 0xFFFF, 1 to 12.
inline constexpr int IDS_DIALOG_ERROR_FIRST = 16385;
inline constexpr int IDS_DIALOG_ERROR_LAST = 16397;
inline constexpr int IDS_DIALOG_ERROR_CAPTION = 16398;

// The text of string `id`; empty for an unknown number.
std::string_view loadString(int id);

}  // namespace quellix
