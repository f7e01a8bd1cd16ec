/*
 * Maps numeric string ids to fixed English text. loadString does a binary search over a constant
 * table, so the entries must stay in ascending order of id; one out of place can make lookups miss
 * it or its neighbours. The texts are string literals, so a returned view stays valid for the
 * whole run and nothing is allocated.
 */
#include "audio/string_table.h"

#include <algorithm>
#include <iterator>

namespace quellix {

namespace {

struct StringEntry {
  int id;
  // A view of a literal, so handing out the text copies no characters.
  std::string_view text;
};

// Sorted by number.
constexpr StringEntry kStrings[] = {
    {IDS_CAPTION, "Quellix"},
    {IDS_TITLE, "Quellix"},
    {IDS_OPEN_WAVE_TITLE, "Open WAVE File"},
    {IDS_WAVE_FILTER_NAME, "WAVE Audio Files (*.WAV)"},
    {IDS_WAVE_FILTER, "*.WAV"},
    {IDS_ALL_FILTER_NAME, "All Files (*.*)"},
    {IDS_ALL_FILTER, "*.*"},
    {IDS_OPEN_SETTINGS_TITLE, "Open Quellix Settings File"},
    {IDS_SETTINGS_FILTER_NAME, "Quellix Settings Files (*.QLX)"},
    {IDS_SETTINGS_FILTER, "*.QLX"},
    {IDS_SAVE_PROCESSED_TITLE, "Save Processed WAVE File"},
    {IDS_SAVE_SETTINGS_TITLE, "Save Quellix Settings File"},
    {IDS_TEMP_FILE_NAME, "~quellix.tmp"},
    {IDS_SAVE_RECORDED_TITLE, "Save Recorded WAVE File"},
    {IDS_INIT_FAILED, "Could not initialize Quellix"},
    {IDS_INSTANCE_FAILED, "Could not initialize an instance of Quellix"},
    {IDS_REGISTER_CLASS_FAILED,
     "RegisterClass() failed while attempting to register the main application window class"},
    {IDS_CREATE_WINDOW_FAILED, "Could not create the Quellix window: "},
    {IDS_OPEN_WAVE_FAILED, "Could not open the requested WAVE file: Resources may be running low"},
    {IDS_NOT_PCM, "The WAVE file is not a PCM encoded file and cannot be opened by Quellix."},
    {IDS_NO_DATA_CHUNK,
     "An error occured while attempting to seek to the data chunk of the WAVE file: the file may "
     "be corrupt."},
    {IDS_SOUND_FILTER_NAME, "Sound Files"},
    {16385, "Unable to create dialog box."},
    {16386, "The common dialog subsystem received a structure with an improper size member."},
    {16387, "Initialization failed: Memory resources may be running low."},
    {16388, "The caller requested use of a dialog template, but failed to provide one."},
    {16389, "The caller attempted to use a dialog template with specifiying an instance handle"},
    {16390, "Could not load a required string resource"},
    {16391, "Could not find a required resource."},
    {16392, "Could not load a required resource."},
    {16393, "Could not lock a required resource."},
    {16394,
     "Unable to allocate sufficient memory for internal data structures: memory resources may be "
     "running low."},
    {16395, "Could not lock a memory resource."},
    {16396, "The caller requested use of a hook procedure, but failed to provide one."},
    {16397,
     "The common dialog subsystem was unable to register a private message using "
     "RegisterWindowMessage()."},
    {IDS_DIALOG_ERROR_CAPTION, "Common Dialog Error!"},
};

}  // namespace

std::string_view loadString(int id) {
  // Finds the first entry whose id is not below the one asked for. For 16390 that is the entry
  // itself; for an id the table lacks it is the next larger entry or the end, so the result still
  // has to be checked.
  const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                    [](const StringEntry& e, int v) { return e.id < v; });
  // The end test comes first because the end position must not be dereferenced. An unknown id
  // gives an empty view, which no entry in the table has as its text.
  return it != std::end(kStrings) && it->id == id ? it->text : std::string_view{};
}

}  // namespace quellix
