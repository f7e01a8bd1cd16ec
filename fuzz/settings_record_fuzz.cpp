// Fuzzes the settings record: a short input is refused without touching the
// record, a long one decodes from its first 48 bytes and encodes back to
// them, except the reserved field, which is always written as 0.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/settings_record.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kReservedOffset = 44;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quellix;
  SettingsRecord record;
  for (int i = 0; i < 12; ++i) record.*kSettingsRecordFields[i] = 0x5A5A0000 + i;
  const SettingsRecord before = record;

  const bool decoded = decodeSettingsRecord(data, size, &record);
  FUZZ_CHECK(decoded == (size >= kSettingsFileSize));
  if (!decoded) {
    FUZZ_CHECK(std::memcmp(&record, &before, sizeof record) == 0);
    return 0;
  }

  uint8_t bytes[kSettingsFileSize];
  std::memset(bytes, 0xA5, sizeof bytes);
  encodeSettingsRecord(record, bytes);
  FUZZ_CHECK(std::memcmp(bytes, data, kReservedOffset) == 0);
  for (size_t i = kReservedOffset; i < kSettingsFileSize; ++i) FUZZ_CHECK(bytes[i] == 0);
  return 0;
}
