/*
 * Checks the texts, filter lists and temporary path that loadAppTexts puts into an AppState, and
 * how loadText cuts a text to the room it is given.
 */
#include "ui/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellix {
namespace {

// Splits a run of zero-terminated texts that an empty text ends, so a, 0, b, 0, 0 gives two. Each
// text needs its zero inside the array, since the string is built from a bare pointer.
std::vector<std::string> filterTexts(const std::array<char, kFilterBytes>& filter) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < filter.size() && filter[at] != 0) {
    std::string text(filter.data() + at);
    at += text.size() + 1;
    texts.push_back(text);
  }
  return texts;
}

TEST(AppStateTest, TextsFiltersAndTemporaryPath) {
  AppState state;
  loadAppTexts(state, "/home/u/.local/share/quellix");
  EXPECT_EQ(state.messageCaption, "Quellix");
  EXPECT_EQ(state.titleBase, "Quellix");
  EXPECT_EQ(state.openWaveTitle, "Open WAVE File");
  EXPECT_EQ(state.saveRecordedTitle, "Save Recorded WAVE File");
  EXPECT_EQ(state.tempFilePath, "/home/u/.local/share/quellix/~quellix.tmp");
  EXPECT_EQ(filterTexts(state.waveFilter),
            (std::vector<std::string>{"WAVE Audio Files (*.WAV)", "*.WAV", "All Files (*.*)", "*.*"}));
  EXPECT_EQ(filterTexts(state.settingsFilter),
            (std::vector<std::string>{"Quellix Settings Files (*.QLX)", "*.QLX"}));
  // The list ends in an empty text: two zeros after the last one.
  EXPECT_EQ(state.waveFilter[49], '*');
  EXPECT_EQ(state.waveFilter[50], 0);
  EXPECT_EQ(state.waveFilter[51], 0);
}

TEST(AppStateTest, NoPrivateFolderOrOneTooLongGivesNoTemporaryPath) {
  AppState state;
  loadAppTexts(state, "");
  EXPECT_TRUE(state.tempFilePath.empty());
  // 251 characters of folder and 13 of "/~quellix.tmp" make 264: the path stays empty instead of
  // being cut.
  loadAppTexts(state, "/" + std::string(250, 'x'));
  EXPECT_TRUE(state.tempFilePath.empty());
}

TEST(AppStateTest, LoadedTextsAreCutToTheirField) {
  // The size counts the closing zero, so 5 leaves room for four letters.
  EXPECT_EQ(loadText(8211, 5), "Open");
  EXPECT_EQ(loadText(8211, 0), "");
  EXPECT_EQ(loadText(1, 64), "");
}

}  // namespace
}  // namespace quellix
