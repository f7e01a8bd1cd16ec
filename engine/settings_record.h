#pragma once
// The settings file: twelve signed 32-bit little-endian integers, 48 bytes,
// no header. The record in memory holds host-order values.

#include <cstddef>
#include <cstdint>

namespace quellix {

inline constexpr size_t kSettingsFileSize = 48;

struct SettingsRecord {
  int32_t threshold = 0;          // offset 0: Threshold position
  int32_t attenuation = 0;        // 4: Attenuation position
  int32_t sensitivity = 0;        // 8: Sensitivity position
  int32_t noiseReductionOn = 0;   // 12
  int32_t filtersOn = 0;          // 16
  int32_t rumbleOn = 0;           // 20
  int32_t hum50On = 0;            // 24
  int32_t hum60On = 0;            // 28
  int32_t popOn = 0;              // 32
  int32_t outputLevelLeft = 0;    // 36
  int32_t outputLevelRight = 0;   // 40
  int32_t reserved = 0;           // 44: written as 0, ignored when read
};

static_assert(sizeof(SettingsRecord) == kSettingsFileSize);

// The record's fields in file order: field i lies at offset 4 * i.
inline constexpr int32_t SettingsRecord::*kSettingsRecordFields[12] = {
    &SettingsRecord::threshold,       &SettingsRecord::attenuation,     &SettingsRecord::sensitivity,
    &SettingsRecord::noiseReductionOn, &SettingsRecord::filtersOn,      &SettingsRecord::rumbleOn,
    &SettingsRecord::hum50On,         &SettingsRecord::hum60On,         &SettingsRecord::popOn,
    &SettingsRecord::outputLevelLeft, &SettingsRecord::outputLevelRight, &SettingsRecord::reserved};

// After the record a settings file may hold tagged blocks: a four-letter tag,
// a 32-bit little-endian payload size, the payload. A reader of 48 bytes
// never sees them; a reader that does skips tags it does not know. Block
// "MTHD" holds the method of each module, three 32-bit little-endian values
// (noise reduction, pop, filters): 0 classic, 1 adaptive. A file without it
// is all classic.
inline constexpr char kMethodsTag[4] = {'M', 'T', 'H', 'D'};
inline constexpr size_t kMethodsPayloadSize = 12;
inline constexpr size_t kMethodsBlockSize = 8 + kMethodsPayloadSize;
inline constexpr size_t kSettingsFileMaxSize = kSettingsFileSize + kMethodsBlockSize;

struct MethodSettings {
  int32_t noiseReduction = 0;  // 0 classic, 1 adaptive
  int32_t pop = 0;
  int32_t filters = 0;
  bool allClassic() const { return noiseReduction == 0 && pop == 0 && filters == 0; }
};

// The 48 bytes of a settings file for `record` (offset 44 always 0).
void encodeSettingsRecord(const SettingsRecord& record, uint8_t bytes[kSettingsFileSize]);

// Decodes the first 48 bytes of a settings file. Returns false, leaving
// `record` untouched, when fewer than 48 bytes are given.
bool decodeSettingsRecord(const uint8_t* bytes, size_t size, SettingsRecord* record);

// The methods block; `bytes` has kMethodsBlockSize bytes.
void encodeMethodsBlock(const MethodSettings& methods, uint8_t* bytes);
// The methods of a whole settings file of `size` bytes (the record first):
// from its methods block, or all classic when there is none. A value other
// than 0 or 1 reads as classic. A block that runs past the end ends the search.
MethodSettings decodeMethods(const uint8_t* bytes, size_t size);

}  // namespace quellix
