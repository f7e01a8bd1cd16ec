#pragma once
// The sound card's devices as the user chooses them: the device lists, the
// selected output and input devices, the recording format and its compact
// code (kHz * 1000 + channels * 100 + bits), and what the two selection
// dialogs list and decide.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/wave_format.h"
#include "platform/wave_device.h"

namespace quellix {

class SoundSystem;
class Transport;

inline constexpr uint32_t kDefaultFormatCode = 44216;
// For each rate: mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit.
inline constexpr std::array<uint32_t, 20> kFormatCodes = {
    8108,  8208,  8116,  8216,  11108, 11208, 11116, 11216, 22108, 22208,
    22116, 22216, 44108, 44208, 44116, 44216, 48108, 48208, 48116, 48216};
// The 24-bit formats, mono and stereo, at each of those rates and 96 kHz.
// Listed after the first table, so a stored code and its place in the list
// keep their meaning; the dialog lists those the input device takes.
inline constexpr std::array<uint32_t, 12> kFormatCodes24 = {8124,  8224,  11124, 11224, 22124, 22224,
                                                            44124, 44224, 48124, 48224, 96124, 96224};
// The entry of the device lists that stands for the system's own choice.
inline constexpr const char* kDefaultDeviceText = "System Default Device";

struct DeviceChoices {
  std::vector<std::string> outputNames;  // product names by device index
  std::vector<std::string> inputNames;
  uint32_t selectedOutput = kWaveMapper;
  uint32_t selectedInput = kWaveMapper;
  uint32_t formatCode = kDefaultFormatCode;
  WaveFormat recordingFormat{};
};

// Fills `format` from `code` (format tag 1; extra size untouched): 1, or 0
// when there is no record.
int formatFromCode(uint32_t code, WaveFormat* format);
// Writes "44100 Hz, 16-bit Stereo" and the like: 1, or 0 (writing nothing)
// without a buffer or with one of fewer than 21 characters.
int formatText(uint32_t code, char* text, size_t size);

// Lists the devices into the transport's choices, sets up streaming and
// decodes the recording format: 1, or 0 when there is no output device.
int setUpDevices(Transport& transport);

// One entry of a selection list: its text and the value it stands for.
struct ListItem {
  std::string text;
  uint32_t data = 0;
};
struct SelectionList {
  std::vector<ListItem> items;
  size_t selected = 0;  // meaningful only when items is not empty
};

// What the device dialog shows: the default entry, then every device by
// name (names fetched again, devices not counted again); the selected device
// is chosen, or the default entry when it is no longer there.
SelectionList outputDeviceList(SoundSystem& sound, DeviceChoices& choices);
SelectionList inputDeviceList(SoundSystem& sound, DeviceChoices& choices);
// OK in the device dialog with these item values: a changed device is
// stored and, where it is in use, reopened (play-through: both; a file open:
// the output in the file's format). Returns 1, like the dialog.
int acceptIoDevices(Transport& transport, uint32_t inputDevice, uint32_t outputDevice);

// The recording formats the selected input device can record, in table
// order (kFormatCodes, then kFormatCodes24), with the current code selected
// (or the first).
SelectionList recordingFormatList(SoundSystem& sound, const DeviceChoices& choices);
// OK in the format dialog: the chosen code (none when the list was empty)
// becomes the format code and the recording format. Returns 1.
int acceptRecordingFormat(DeviceChoices& choices, const SelectionList& list);

// A device as the preferences keep it: its number and, beside it, its name,
// since numbers move when devices come and go. The name is empty for the
// system default device and missing from preferences written before names
// were kept.
struct StoredDevice {
  uint32_t number = kWaveMapper;
  std::string name;
};

// The device of `names` (by device index) that `stored` stands for. By name
// when one is stored: the device of that name (of several, the one at the
// stored number, else the first); when none has it, the device at the
// number while there is one, else kWaveMapper, the default. Without a name,
// the number as it is (one that names no device is reported when it is
// opened).
uint32_t chooseStoredDevice(const std::vector<std::string>& names, const StoredDevice& stored);
// What the preferences keep for device `selected` of `names`: its number and
// its name ("" for the default device or one that is not listed).
StoredDevice storedDevice(const std::vector<std::string>& names, uint32_t selected);

}  // namespace quellix
