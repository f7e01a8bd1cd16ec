#include "engine/settings_record.h"

namespace quellix {

namespace {

void store32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t load32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void encodeSettingsRecord(const SettingsRecord& r, uint8_t bytes[kSettingsFileSize]) {
  for (int i = 0; i < 11; ++i) store32(bytes + 4 * i, r.*kSettingsRecordFields[i]);
  store32(bytes + 44, 0);  // reserved
}

bool decodeSettingsRecord(const uint8_t* bytes, size_t size, SettingsRecord* r) {
  if (bytes == nullptr || size < kSettingsFileSize) return false;
  for (int i = 0; i < 12; ++i) r->*kSettingsRecordFields[i] = load32(bytes + 4 * i);
  return true;
}

}  // namespace quellix
