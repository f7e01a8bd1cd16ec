// Fuzzes loading a settings file, as both of its readers do it. The input is
// written to a file and read by quellix-render's loader: a file of fewer
// than 48 bytes is refused with a message naming it and leaves the record
// as it was; a longer one gives its first 48 bytes. The settings the command
// renders with have every position in its range and the switches as
// stored, and they come back unchanged through the command's writer.
//
// The record is then applied to a Processor unchecked, as the program's
// Open Settings does: every value reads back as stored, and the Processor,
// with whatever positions and switches the file holds, processes the rest
// of the input (after the first 48 bytes) as audio in a format chosen by
// the input's length.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "audio/settings_file.h"
#include "engine/processor.h"
#include "engine/settings.h"
#include "engine/settings_record.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_folder.h"

namespace {

using namespace quellix;

bool sameRecord(const SettingsRecord& a, const SettingsRecord& b) {
  for (const auto field : kSettingsRecordFields) {
    if (a.*field != b.*field) return false;
  }
  return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The command's reader and writer on the input.
SettingsRecord checkCommandLoader(fuzz::FuzzFolder& folder, const uint8_t* data, size_t size,
                                  bool* loaded) {
  const std::string path = folder.write("input.qlx", data, size);
  SettingsRecord record;
  for (size_t i = 0; i < 12; ++i) record.*kSettingsRecordFields[i] = 0x5A5A0000 + static_cast<int32_t>(i);
  const SettingsRecord before = record;

  const std::string error = readSettingsFile(path, &record);
  *loaded = error.empty();
  FUZZ_CHECK(*loaded == (size >= kSettingsFileSize));
  if (!*loaded) {
    FUZZ_CHECK(startsWith(error, path + ": "));
    FUZZ_CHECK(sameRecord(record, before));
    return record;
  }
  SettingsRecord decoded;
  FUZZ_CHECK(decodeSettingsRecord(data, size, &decoded));
  FUZZ_CHECK(sameRecord(record, decoded));

  // What the command renders with: positions brought into range, nothing
  // else changed but the reserved field.
  const SettingsRecord resolved = cli::resolveSettings(&record, {});
  const struct {
    int32_t SettingsRecord::*field;
    int32_t last;
  } positions[] = {
      {&SettingsRecord::threshold, kLastControlPosition},
      {&SettingsRecord::attenuation, kLastControlPosition},
      {&SettingsRecord::sensitivity, kLastControlPosition},
      {&SettingsRecord::outputLevelLeft, kLastOutputPosition},
      {&SettingsRecord::outputLevelRight, kLastOutputPosition},
  };
  SettingsRecord expected = record;
  expected.reserved = 0;
  for (const auto& p : positions) {
    const int32_t v = record.*p.field;
    expected.*p.field = v < 0 ? 0 : v > p.last ? p.last : v;
  }
  FUZZ_CHECK(sameRecord(resolved, expected));

  // Saved by the command and read back.
  const std::string saved = folder.path("saved.qlx");
  FUZZ_CHECK(writeSettingsFile(saved, resolved, true).empty());
  SettingsRecord reread;
  FUZZ_CHECK(readSettingsFile(saved, &reread).empty());
  FUZZ_CHECK(sameRecord(reread, resolved));
  return record;
}

// The program's Open Settings: the values reach the Processor as stored.
void checkProgramLoader(const SettingsRecord& record, const uint8_t* audio, size_t audioSize,
                        size_t inputSize) {
  static std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  Processor& p = *processor;
  PanelSettings panel;
  ApplySettings(p, panel, record);
  SettingsRecord collected;
  CollectSettings(p, panel, &collected);
  SettingsRecord expected = record;
  expected.reserved = 0;
  FUZZ_CHECK(sameRecord(collected, expected));

  // 8- or 16-bit, mono or stereo, chosen by the input's length.
  const uint16_t channels = inputSize % 2 == 0 ? 2 : 1;
  const uint16_t bits = inputSize % 4 < 2 ? 16 : 8;
  const WaveFormat format = makePcmFormat(44100, channels, bits);
  FUZZ_CHECK(p.SetFormat(&format) == S_OK);
  p.Reset();
  p.SetProcessingOn(1);
  const size_t frameBytes = format.blockAlign;
  const auto n = static_cast<int32_t>(audioSize - audioSize % frameBytes);
  // Three passes over the block, so that the modules' frames and histories
  // run across block boundaries.
  std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xEE);
  for (int pass = 0; pass < 3; ++pass) {
    FUZZ_CHECK(p.Process(audio, n, out.data()) == S_OK);
    FUZZ_CHECK(out[static_cast<size_t>(n)] == 0xEE);  // nothing past the block
    int32_t left = -1, right = -1;
    p.GetMeterLeft(&left);
    p.GetMeterRight(&right);
    FUZZ_CHECK(left >= 0 && right >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzFolder folder;
  bool loaded = false;
  const SettingsRecord record = checkCommandLoader(folder, data, size, &loaded);
  if (loaded) {
    checkProgramLoader(record, data + kSettingsFileSize, size - kSettingsFileSize, size);
  }
  return 0;
}
