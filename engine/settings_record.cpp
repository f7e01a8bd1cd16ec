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
  const int32_t values[12] = {r.threshold,   r.attenuation, r.sensitivity,     r.noiseReductionOn,
                              r.filtersOn,   r.rumbleOn,    r.hum50On,         r.hum60On,
                              r.popOn,       r.outputLevelLeft, r.outputLevelRight, 0};
  for (int i = 0; i < 12; ++i) store32(bytes + 4 * i, values[i]);
}

bool decodeSettingsRecord(const uint8_t* bytes, size_t size, SettingsRecord* r) {
  if (bytes == nullptr || size < kSettingsFileSize) return false;
  r->threshold = load32(bytes + 0);
  r->attenuation = load32(bytes + 4);
  r->sensitivity = load32(bytes + 8);
  r->noiseReductionOn = load32(bytes + 12);
  r->filtersOn = load32(bytes + 16);
  r->rumbleOn = load32(bytes + 20);
  r->hum50On = load32(bytes + 24);
  r->hum60On = load32(bytes + 28);
  r->popOn = load32(bytes + 32);
  r->outputLevelLeft = load32(bytes + 36);
  r->outputLevelRight = load32(bytes + 40);
  r->reserved = load32(bytes + 44);
  return true;
}

}  // namespace quellix
