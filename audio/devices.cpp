/*
 * Translates the compact format code into a wave format and its text, fills the two selection
 * dialogs and applies what they return. setUpDevices sizes the name vectors in the transport's
 * DeviceChoices, and the later lists take their device count from those vectors, so it has to run
 * before them. Accepted devices and formats are written back to the same DeviceChoices, and a
 * device that is streaming is closed and opened again. The last two functions convert between a
 * device index and the number and name kept in the preferences.
 */
#include "audio/devices.h"

#include <cstdio>

#include "audio/transport.h"
#include "platform/sound_system.h"

namespace quellix {

namespace {

// The thousands of the code are the rate in whole kHz, and the 11025 family is rebuilt from
// multiples of 11: 44 / 11 = 4, and 4 * 11025 = 44100. The other rates need their own cases, since
// 48 / 11 is also 4 and would give 44100.
uint32_t rateOfCode(uint32_t code) {
  const uint32_t k = code / 1000;
  if (k == 8) return 8000;
  if (k == 48) return 48000;
  if (k == 96) return 96000;
  return (k / 11) * 11025;
}

using NameFetcher = int (SoundSystem::*)(uint32_t, std::string*);

// The default entry and then the devices by name; `names` is refreshed.
SelectionList deviceList(SoundSystem& sound, NameFetcher fetch, std::vector<std::string>& names,
                         uint32_t selected) {
  SelectionList list;
  list.items.push_back({kDefaultDeviceText, kWaveMapper});
  for (uint32_t id = 0; id < names.size(); ++id) {
    std::string name;
    // A failed fetch keeps the name from the earlier listing, so the entry still has its text.
    if ((sound.*fetch)(id, &name) == DEVICE_OK) names[id] = name;
    list.items.push_back({names[id], id});
  }
  for (size_t i = 0; i < list.items.size(); ++i) {
    // With no match the selection stays 0, the default entry pushed first.
    if (list.items[i].data == selected) list.selected = i;
  }
  return list;
}

void listDevices(SoundSystem& sound, uint32_t count, NameFetcher fetch,
                 std::vector<std::string>& names) {
  names.assign(count, std::string());
  for (uint32_t id = 0; id < count; ++id) (sound.*fetch)(id, &names[id]);
}

}  // namespace

// For 44216 the last two digits give 16 bits and the hundreds digit 2 channels, so a frame is 2 *
// 2 = 4 bytes and a second 44100 * 4 = 176400.
int formatFromCode(uint32_t code, WaveFormat* format) {
  if (format == nullptr) return 0;
  format->samplesPerSec = rateOfCode(code);
  format->bitsPerSample = static_cast<uint16_t>(code % 100);
  format->channels = static_cast<uint16_t>((code % 1000) / 100);
  format->blockAlign = static_cast<uint16_t>((format->bitsPerSample / 8) * format->channels);
  format->avgBytesPerSec = format->samplesPerSec * format->blockAlign;
  format->formatTag = WAVE_FORMAT_PCM;
  return 1;
}

int formatText(uint32_t code, char* text, size_t size) {
  if (text == nullptr || size < 21) return 0;
  const uint32_t channels = (code % 1000) / 100;
  std::snprintf(text, size, "%u Hz, %u-bit %s", rateOfCode(code), code % 100,
                channels == 1 ? "Mono" : "Stereo");
  return 1;
}

int setUpDevices(Transport& transport) {
  SoundSystem& sound = transport.sound();
  DeviceChoices& choices = transport.devices();
  const uint32_t outputs = sound.outputDeviceCount();
  // Without an output device this returns before the choices are touched; having no input device
  // only leaves inputNames empty.
  if (outputs == 0) return 0;
  listDevices(sound, outputs, &SoundSystem::outputDeviceName, choices.outputNames);
  listDevices(sound, sound.inputDeviceCount(), &SoundSystem::inputDeviceName, choices.inputNames);
  transport.initStreaming();
  formatFromCode(choices.formatCode, &choices.recordingFormat);
  choices.recordingFormat.extraSize = 0;
  return 1;
}

SelectionList outputDeviceList(SoundSystem& sound, DeviceChoices& choices) {
  return deviceList(sound, &SoundSystem::outputDeviceName, choices.outputNames,
                    choices.selectedOutput);
}

SelectionList inputDeviceList(SoundSystem& sound, DeviceChoices& choices) {
  return deviceList(sound, &SoundSystem::inputDeviceName, choices.inputNames,
                    choices.selectedInput);
}

int acceptIoDevices(Transport& transport, uint32_t inputDevice, uint32_t outputDevice) {
  DeviceChoices& choices = transport.devices();
  Prompts& prompts = transport.prompts();
  if (inputDevice != choices.selectedInput) {
    choices.selectedInput = inputDevice;
    // An input is reopened only during play-through; otherwise the new choice is just stored. It
    // stays stored even if the open fails.
    if (transport.playThrough()) {
      transport.closeInput();
      if (transport.openInput(choices.recordingFormat, Transport::playThroughCallback) != DEVICE_OK) {
        prompts.showMessage("Input Error", "Could not open input device", MessageIcon::None);
      }
    }
  }
  if (outputDevice != choices.selectedOutput) {
    choices.selectedOutput = outputDevice;
    int result = DEVICE_OK;
    // Play-through is tested before an open file, so when both hold, the output gets the recording
    // format and not the file's. With neither, result stays DEVICE_OK and no message appears.
    if (transport.playThrough()) {
      transport.closeOutput();
      result = transport.openOutput(choices.recordingFormat, Transport::playThroughCallback);
    } else if (transport.fileOpen()) {
      if (transport.closeOutput() != DEVICE_OK) {
        prompts.showMessage("Output Error", "Could not close output device", MessageIcon::None);
      }
      result = transport.openOutput(transport.file().format(), Transport::fileOutputCallback);
    }
    if (result != DEVICE_OK) {
      prompts.showMessage("Output Error", "Could not open output device", MessageIcon::None);
    }
  }
  return 1;
}

SelectionList recordingFormatList(SoundSystem& sound, const DeviceChoices& choices) {
  SelectionList list;
  char text[256];
  const auto offer = [&](uint32_t code) {
    WaveFormat format{};
    formatFromCode(code, &format);
    if (sound.queryInputFormat(choices.selectedInput, format) != DEVICE_OK) return;
    formatText(code, text, sizeof text);
    // Taken before the push, the list size is the index this entry is about to get. If the device
    // refuses the current code, the selection stays at the first entry.
    if (code == choices.formatCode) list.selected = list.items.size();
    list.items.push_back({text, code});
  };
  for (uint32_t code : kFormatCodes) offer(code);
  for (uint32_t code : kFormatCodes24) offer(code);
  return list;
}

int acceptRecordingFormat(DeviceChoices& choices, const SelectionList& list) {
  // An empty list has selected 0, which is not below its size of 0, so the earlier format is kept.
  if (list.selected < list.items.size()) {
    choices.formatCode = list.items[list.selected].data;
    formatFromCode(choices.formatCode, &choices.recordingFormat);
    choices.recordingFormat.extraSize = 0;
  }
  return 1;
}

uint32_t chooseStoredDevice(const std::vector<std::string>& names, const StoredDevice& stored) {
  if (stored.name.empty()) return stored.number;
  // The stored number is tried before the search so that, of two devices with the same name, the
  // one chosen earlier is found again. If the names are now B, A and the stored device is number 1
  // named B, this test fails and the search returns 0.
  if (stored.number < names.size() && names[stored.number] == stored.name) return stored.number;
  for (uint32_t id = 0; id < names.size(); ++id) {
    if (names[id] == stored.name) return id;
  }
  // The name is gone: the device at the number, while there is one.
  return stored.number < names.size() ? stored.number : kWaveMapper;
}

StoredDevice storedDevice(const std::vector<std::string>& names, uint32_t selected) {
  StoredDevice stored;
  stored.number = selected;
  if (selected < names.size()) stored.name = names[selected];
  return stored;
}

}  // namespace quellix
