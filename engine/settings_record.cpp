/*
 * Packs settings and module methods into little-endian bytes and unpacks them with shifts, so the
 * host's byte order does not matter. The record and the methods block are encoded separately;
 * decoding looks for the block right after the record.
 */
#include "engine/settings_record.h"

#include <cstring>

namespace quellix {

namespace {

void store32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// Each byte is widened to unsigned first, since shifting a top byte of 0x80 or more as int could
// overflow.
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

void encodeMethodsBlock(const MethodSettings& m, uint8_t* bytes) {
  std::memcpy(bytes, kMethodsTag, 4);
  store32(bytes + 4, static_cast<int32_t>(kMethodsPayloadSize));
  store32(bytes + 8, m.noiseReduction);
  store32(bytes + 12, m.pop);
  store32(bytes + 16, m.filters);
}

MethodSettings decodeMethods(const uint8_t* bytes, size_t size) {
  MethodSettings m;
  if (bytes == nullptr) return m;
  auto method = [](int32_t v) { return v == 1 ? 1 : 0; };
  size_t at = kSettingsFileSize;
  while (at + 8 <= size) {
    const auto payload = static_cast<uint32_t>(load32(bytes + at + 4));
    // Compared by subtraction so that a huge size cannot wrap a sum. In a 68-byte file the first
    // block may have 68 - 48 - 8 = 12 payload bytes.
    if (payload > size - at - 8) break;
    // A longer payload is accepted and its tail ignored; a shorter one is skipped like an unknown
    // tag.
    if (std::memcmp(bytes + at, kMethodsTag, 4) == 0 && payload >= kMethodsPayloadSize) {
      m.noiseReduction = method(load32(bytes + at + 8));
      m.pop = method(load32(bytes + at + 12));
      m.filters = method(load32(bytes + at + 16));
      return m;
    }
    // Advances by at least 8, so empty payloads cannot stall the search.
    at += 8 + payload;
  }
  return m;
}

}  // namespace quellix
