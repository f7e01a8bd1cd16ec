#include "audio/string_table.h"

#include <algorithm>
#include <iterator>

namespace quellix {

namespace {

struct StringEntry {
  int id;
  std::string_view text;
};

// Sorted by number.
constexpr StringEntry kStrings[] = {
    {IDS_CAPTION, "Quellix"},
    {IDS_OPEN_WAVE_FAILED, "Could not open the requested WAVE file: Resources may be running low"},
    {IDS_NOT_PCM, "The WAVE file is not a PCM encoded file and cannot be opened by Quellix."},
    {IDS_NO_DATA_CHUNK,
     "An error occured while attempting to seek to the data chunk of the WAVE file: the file may "
     "be corrupt."},
};

}  // namespace

std::string_view loadString(int id) {
  const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                    [](const StringEntry& e, int v) { return e.id < v; });
  return it != std::end(kStrings) && it->id == id ? it->text : std::string_view{};
}

}  // namespace quellix
