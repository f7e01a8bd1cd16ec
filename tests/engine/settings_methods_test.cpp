// The methods block after the 48-byte settings record.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/settings_record.h"

namespace quellix {
namespace {

// The block is encoded right behind the record, so the tests reach its bytes as kSettingsFileSize
// plus an offset: tag at 0, size at 4, values at 8, 12 and 16.
std::vector<uint8_t> fileWith(const MethodSettings& m) {
  std::vector<uint8_t> bytes(kSettingsFileSize + kMethodsBlockSize);
  encodeSettingsRecord(SettingsRecord{}, bytes.data());
  encodeMethodsBlock(m, bytes.data() + kSettingsFileSize);
  return bytes;
}

bool same(const MethodSettings& a, const MethodSettings& b) {
  return a.noiseReduction == b.noiseReduction && a.pop == b.pop && a.filters == b.filters;
}

TEST(SettingsMethods, TheBlockIsATagASizeAndThreeValues) {
  const std::vector<uint8_t> bytes = fileWith({1, 0, 1});
  // The size field counts only the three 4-byte values, 12 bytes, and leaves out the 8 bytes of
  // tag and size in front of them.
  const uint8_t expected[kMethodsBlockSize] = {'M', 'T', 'H', 'D', 12, 0, 0, 0, 1, 0, 0, 0,
                                               0,   0,   0,   0,   1,  0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + kSettingsFileSize, expected, sizeof expected), 0);
  SettingsRecord r;
  EXPECT_TRUE(decodeSettingsRecord(bytes.data(), kSettingsFileSize, &r)) << "a 48-byte reader still reads it";
}

TEST(SettingsMethods, DecodingFindsTheBlockOrReadsClassic) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    MethodSettings expected;
  };
  std::vector<uint8_t> unknownFirst(kSettingsFileSize);
  // Three payload bytes put the next tag 8 + 3 = 11 bytes further on. The search has to step by
  // exactly the stated size, with no rounding up to an even offset.
  const uint8_t other[] = {'X', 'Y', 'Z', 'W', 3, 0, 0, 0, 9, 9, 9};
  unknownFirst.insert(unknownFirst.end(), std::begin(other), std::end(other));
  const std::vector<uint8_t> block = fileWith({0, 1, 1});
  unknownFirst.insert(unknownFirst.end(), block.begin() + kSettingsFileSize, block.end());
  std::vector<uint8_t> truncated = fileWith({1, 1, 1});
  // The first two values are still whole, yet all three must read 0: a block counts only when its
  // 12 bytes are all there.
  truncated.pop_back();
  std::vector<uint8_t> strange = fileWith({1, 1, 1});
  // Offset 8 is the low byte of the first value. Only that value falls back to 0; the other two
  // still read 1.
  strange[kSettingsFileSize + 8] = 2;  // not a method: classic
  std::vector<uint8_t> huge = fileWith({1, 1, 1});
  // Offset 7 is the top byte of the little-endian size, so 12 becomes 0x8000000C.
  huge[kSettingsFileSize + 7] = 0x80;  // a size past the end stops the search
  const Case cases[] = {
      {"all adaptive", fileWith({1, 1, 1}), {1, 1, 1}},
      {"mixed", fileWith({1, 0, 1}), {1, 0, 1}},
      {"the record alone", std::vector<uint8_t>(kSettingsFileSize), {0, 0, 0}},
      {"after an unknown block", unknownFirst, {0, 1, 1}},
      {"a block cut short", truncated, {0, 0, 0}},
      {"a value other than 0 or 1", strange, {0, 1, 1}},
      {"a size beyond the file", huge, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same(decodeMethods(c.bytes.data(), c.bytes.size()), c.expected));
  }
}

}  // namespace
}  // namespace quellix
