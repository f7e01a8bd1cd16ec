// Fuzzes the recording format code, which comes from the user's preferences
// unchecked: its decoding into a WaveFormat, its text in buffers of every
// size, and the format dialog's list and OK with any stored code, any input
// device and any subset of the table that the device takes. A decoded
// format that the virtual devices would stream must be one the Processor
// processes, and the Processor runs on the rest of the input in it.
//
// Input: code (4 bytes, little-endian), text buffer size (1), selected input
// device (4), the device's table mask (3), the list item OK picks (1), then
// audio.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/devices.h"
#include "engine/processor.h"
#include "fuzz/fuzz_check.h"
#include "platform/little_endian.h"
#include "platform/sound_system.h"
#include "platform/virtual_sound.h"
#include "platform/wave_device.h"

namespace {

using namespace quellix;

constexpr size_t kHeaderBytes = 13;

// One input device (id 0, or kWaveMapper) that takes the table's formats
// whose bit is set in `mask` (bit i: kFormatCodes[i]), and nothing outside
// the table.
class MaskedInput final : public SoundSystem {
 public:
  uint32_t mask = 0;
  static bool known(uint32_t id) { return id == 0 || id == kWaveMapper; }
  uint32_t outputDeviceCount() override { return 1; }
  uint32_t inputDeviceCount() override { return 1; }
  int outputDeviceName(uint32_t, std::string*) override { return DEVICE_BAD_ID; }
  int inputDeviceName(uint32_t, std::string*) override { return DEVICE_BAD_ID; }
  int queryOutputFormat(uint32_t, const WaveFormat&) override { return DEVICE_BAD_FORMAT; }
  int queryInputFormat(uint32_t id, const WaveFormat& f) override {
    if (!known(id)) return DEVICE_BAD_ID;
    for (size_t i = 0; i < kFormatCodes.size(); ++i) {
      WaveFormat entry{};
      formatFromCode(kFormatCodes[i], &entry);
      if (std::memcmp(&entry, &f, sizeof f) == 0) return mask >> i & 1 ? DEVICE_OK : DEVICE_BAD_FORMAT;
    }
    return DEVICE_BAD_FORMAT;
  }
  int openOutputStream(uint32_t, const WaveFormat&, std::unique_ptr<OutputStream>*) override {
    return DEVICE_BAD_ID;
  }
  int openInputStream(uint32_t, const WaveFormat&, std::unique_ptr<InputStream>*) override {
    return DEVICE_BAD_ID;
  }
};

bool sameFormat(const WaveFormat& a, const WaveFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The decoded record's fields, each as the code packs it.
void checkDecoding(uint32_t code, WaveFormat* decoded) {
  FUZZ_CHECK(formatFromCode(code, nullptr) == 0);
  WaveFormat f{};
  f.extraSize = 0xA5A5;
  f.formatTag = 0x7777;
  FUZZ_CHECK(formatFromCode(code, &f) == 1);
  FUZZ_CHECK(f.formatTag == WAVE_FORMAT_PCM);
  FUZZ_CHECK(f.extraSize == 0xA5A5);  // the caller's
  const uint16_t bits = f.bitsPerSample, channels = f.channels, blockAlign = f.blockAlign;
  const uint32_t rate = f.samplesPerSec, bytesPerSecond = f.avgBytesPerSec;
  FUZZ_CHECK(bits == code % 100);
  FUZZ_CHECK(channels == code % 1000 / 100);
  FUZZ_CHECK(blockAlign == bits / 8 * channels);
  FUZZ_CHECK(bytesPerSecond == rate * blockAlign);
  for (uint32_t tableCode : kFormatCodes) {
    if (code != tableCode) continue;
    // The table's codes name their rate in kHz, rounded down.
    FUZZ_CHECK(rate / 1000 == code / 1000);
    FUZZ_CHECK((channels == 1 || channels == 2) && (bits == 8 || bits == 16));
  }
  *decoded = f;
  decoded->extraSize = 0;
}

// The text, in a buffer of exactly `size` bytes, agrees with the record.
void checkText(uint32_t code, const WaveFormat& f, size_t size) {
  char full[64];
  FUZZ_CHECK(formatText(code, full, sizeof full) == 1);
  unsigned rate = 0, bits = 0;
  char layout[16] = {};
  int end = 0;
  FUZZ_CHECK(std::sscanf(full, "%u Hz, %u-bit %15s%n", &rate, &bits, layout, &end) == 3);
  FUZZ_CHECK(static_cast<size_t>(end) == std::strlen(full));
  FUZZ_CHECK(rate == f.samplesPerSec && bits == f.bitsPerSample);
  FUZZ_CHECK(std::strcmp(layout, f.channels == 1 ? "Mono" : "Stereo") == 0);
  FUZZ_CHECK(std::strlen(full) < sizeof full);

  FUZZ_CHECK(formatText(code, nullptr, size) == 0);
  // Heap-allocated to its size, so that a write past it is caught.
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  std::memset(text.get(), '#', size == 0 ? 1 : size);
  const int r = formatText(code, size == 0 ? nullptr : text.get(), size);
  if (size < 21) {
    FUZZ_CHECK(r == 0);
    for (size_t i = 0; i < size; ++i) FUZZ_CHECK(text[i] == '#');
    return;
  }
  FUZZ_CHECK(r == 1);
  // The text, cut to the buffer when it does not fit, always terminated.
  const size_t length = std::min(std::strlen(full), size - 1);
  FUZZ_CHECK(std::memcmp(text.get(), full, length) == 0 && text[length] == '\0');
}

// The format dialog with the stored code and any device.
void checkFormatDialog(uint32_t code, uint32_t device, uint32_t mask, uint8_t pick,
                       const WaveFormat& decoded) {
  MaskedInput sound;
  sound.mask = mask;
  DeviceChoices choices;
  choices.formatCode = code;
  choices.selectedInput = device;
  choices.recordingFormat = decoded;
  SelectionList list = recordingFormatList(sound, choices);

  // The taken formats in table order, each with its text; none from a
  // device that is not there.
  size_t next = 0;
  for (size_t i = 0; i < kFormatCodes.size(); ++i) {
    if (!MaskedInput::known(device) || (mask >> i & 1) == 0) continue;
    FUZZ_CHECK(next < list.items.size());
    const ListItem& item = list.items[next++];
    FUZZ_CHECK(item.data == kFormatCodes[i]);
    char text[256];
    formatText(item.data, text, sizeof text);
    FUZZ_CHECK(item.text == text);
  }
  FUZZ_CHECK(next == list.items.size());
  // The stored code when it is listed, else the first.
  size_t at = 0;
  while (at < list.items.size() && list.items[at].data != code) ++at;
  FUZZ_CHECK(list.selected == (at < list.items.size() ? at : 0));

  // OK with any item, or none when the pick lies past the list.
  list.selected = pick;
  const DeviceChoices before = choices;
  FUZZ_CHECK(acceptRecordingFormat(choices, list) == 1);
  if (pick < list.items.size()) {
    FUZZ_CHECK(choices.formatCode == list.items[pick].data);
    WaveFormat expected{};
    formatFromCode(choices.formatCode, &expected);
    FUZZ_CHECK(sameFormat(choices.recordingFormat, expected));
  } else {
    FUZZ_CHECK(choices.formatCode == before.formatCode);
    FUZZ_CHECK(sameFormat(choices.recordingFormat, before.recordingFormat));
  }
}

// Play-through with the stored code: what the devices take, the engine
// processes.
void checkEngine(const WaveFormat& f, const uint8_t* audio, size_t size) {
  static std::unique_ptr<SoundSystem> sound = openVirtualSoundSystem(VirtualSoundOptions{true, "", ""});
  static std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  const bool devicesTake = sound->queryInputFormat(kWaveMapper, f) == DEVICE_OK &&
                           sound->queryOutputFormat(kWaveMapper, f) == DEVICE_OK;
  Processor& p = *processor;
  const bool engineTakes = p.SetFormat(&f) == S_OK;
  if (devicesTake) FUZZ_CHECK(engineTakes);
  if (!engineTakes) return;
  FUZZ_CHECK(p.sampleRate == static_cast<int32_t>(f.samplesPerSec));
  p.Reset();
  // Every module on, so that the filters are made for this rate.
  for (auto set : {&Processor::SetNoiseReductionOn, &Processor::SetPopOn, &Processor::SetFiltersOn,
                    &Processor::SetRumbleOn, &Processor::SetHum50On}) {
    (p.*set)(1);
  }
  const auto n = static_cast<int32_t>(size - size % f.blockAlign);
  std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xEE);
  FUZZ_CHECK(p.Process(audio, n, out.data()) == S_OK);
  FUZZ_CHECK(out[static_cast<size_t>(n)] == 0xEE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const uint32_t code = loadLe32(data);
  const size_t textSize = data[4];
  const uint32_t device = loadLe32(data + 5);
  const uint32_t mask = (data[9] | data[10] << 8 | data[11] << 16) & 0xFFFFF;
  const uint8_t pick = data[12];

  WaveFormat decoded{};
  checkDecoding(code, &decoded);
  checkText(code, decoded, textSize);
  checkFormatDialog(code, device, mask, pick, decoded);
  checkEngine(decoded, data + kHeaderBytes, size - kHeaderBytes);
  return 0;
}
