/*
 * Fills the window's start-up texts from the string table and packs the file dialogs' filters into
 * fixed arrays. loadAppTexts drives it: loadText cuts each title to its capacity, and buildFilter
 * lays names and patterns end to end. The temporary file's name must be loaded before its path is
 * put together.
 */
#include "ui/app_state.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/output_container.h"
#include "audio/string_table.h"

namespace quellix {

namespace {

// Each text right after the previous one's terminating zero, in the room
// that is left; the zeros after the last one end the list.
template <size_t N>
void buildFilter(std::array<char, N>& filter, const std::vector<std::string>& texts) {
  filter.fill(0);
  size_t offset = 0;
  for (const std::string& whole : texts) {
    if (offset >= filter.size()) break;
    // One byte is kept for the terminating zero, and the check above keeps the subtraction from
    // wrapping. With 128 bytes and offset 120, 7 characters fit and the offset becomes 128, which
    // ends the loop.
    const std::string text = whole.substr(0, std::min(whole.size(), filter.size() - offset - 1));
    std::memcpy(filter.data() + offset, text.data(), text.size());
    offset += text.size() + 1;
  }
}

template <size_t N>
void buildFilter(std::array<char, N>& filter, std::initializer_list<int> ids) {
  std::vector<std::string> texts;
  for (int id : ids) texts.emplace_back(loadString(id));
  buildFilter(filter, texts);
}

}  // namespace

std::string loadText(int id, size_t capacity) {
  const std::string_view text = loadString(id);
  // A capacity of 64 gives at most 63 characters. Zero is handled apart because capacity - 1 would
  // wrap to a huge size.
  return std::string(text.substr(0, capacity == 0 ? 0 : std::min(text.size(), capacity - 1)));
}

void loadAppTexts(AppState& state, const std::string& privateFolder) {
  state.messageCaption = loadText(IDS_CAPTION, kTitleCapacity);
  state.titleBase = loadText(IDS_TITLE, kTitleCapacity);
  state.openWaveTitle = loadText(IDS_OPEN_WAVE_TITLE, kTitleCapacity);
  state.saveProcessedTitle = loadText(IDS_SAVE_PROCESSED_TITLE, kTitleCapacity);
  state.saveRecordedTitle = loadText(IDS_SAVE_RECORDED_TITLE, kTitleCapacity);
  state.openSettingsTitle = loadText(IDS_OPEN_SETTINGS_TITLE, kTitleCapacity);
  state.saveSettingsTitle = loadText(IDS_SAVE_SETTINGS_TITLE, kTitleCapacity);
  state.tempFileName = loadText(IDS_TEMP_FILE_NAME, kPathCapacity);
  state.tempFilePath.clear();
  // The 1 is for the slash, and the strict comparison leaves room for an ending zero: at most 259
  // characters. A longer path is left empty, not cut, as a cut one would name another file.
  if (!privateFolder.empty() && privateFolder.size() + 1 + state.tempFileName.size() < kPathCapacity) {
    state.tempFilePath = privateFolder + "/" + state.tempFileName;
  }
  buildFilter(state.waveFilter, {IDS_WAVE_FILTER_NAME, IDS_WAVE_FILTER, IDS_ALL_FILTER_NAME, IDS_ALL_FILTER});
  buildFilter(state.settingsFilter, {IDS_SETTINGS_FILTER_NAME, IDS_SETTINGS_FILTER});
  const std::string sound = extensionPatterns();
  const auto text = [](int id) { return std::string(loadString(id)); };
  // Name and pattern alternate, so the sound files are the second pair, index 1 counted from zero,
  // as kSoundFilesFilterIndex expects.
  buildFilter(state.openFilter, {text(IDS_WAVE_FILTER_NAME), text(IDS_WAVE_FILTER),
                                 text(IDS_SOUND_FILTER_NAME) + " (" + sound + ")", sound, text(IDS_ALL_FILTER_NAME),
                                 text(IDS_ALL_FILTER)});
}

}  // namespace quellix
