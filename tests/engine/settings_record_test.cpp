// The 48-byte settings file: twelve little-endian signed 32-bit integers.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/settings_record.h"

namespace quellix {
namespace {

// The values are chosen to expose mistakes: 0x01020304 shows the byte order, -2 and INT32_MIN show
// the sign, and 256 would read as 0 if only its low byte were kept. The On fields hold more than 0
// and 1 because the record must carry them unchanged.
SettingsRecord sample() {
  SettingsRecord r;
  r.threshold = 0x01020304;
  r.attenuation = -2;
  r.sensitivity = 109;
  r.noiseReductionOn = 1;
  r.filtersOn = 0;
  r.rumbleOn = 0x7fffffff;
  r.hum50On = INT32_MIN;
  r.hum60On = 256;
  r.popOn = 1;
  r.outputLevelLeft = 49;
  r.outputLevelRight = 0x00ab00cd;
  r.reserved = 0x55555555;  // never written
  return r;
}

// Three fields to a row, in the order sample() sets them. The last four bytes are zero although
// sample() puts 0x55555555 in reserved.
const uint8_t kSampleBytes[48] = {
    0x04, 0x03, 0x02, 0x01,  0xfe, 0xff, 0xff, 0xff,  0x6d, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  0xff, 0xff, 0xff, 0x7f,
    0x00, 0x00, 0x00, 0x80,  0x00, 0x01, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,
    0x31, 0x00, 0x00, 0x00,  0xcd, 0x00, 0xab, 0x00,  0x00, 0x00, 0x00, 0x00,
};

// Leaves out reserved: encoding writes zero in its place, so a record that went through bytes need
// not match there.
bool sameSettings(const SettingsRecord& a, const SettingsRecord& b) {
  return a.threshold == b.threshold && a.attenuation == b.attenuation &&
         a.sensitivity == b.sensitivity && a.noiseReductionOn == b.noiseReductionOn &&
         a.filtersOn == b.filtersOn && a.rumbleOn == b.rumbleOn && a.hum50On == b.hum50On &&
         a.hum60On == b.hum60On && a.popOn == b.popOn && a.outputLevelLeft == b.outputLevelLeft &&
         a.outputLevelRight == b.outputLevelRight;
}

TEST(SettingsRecord, EncodesTwelveLittleEndianIntegersWithZeroAtOffset44) {
  uint8_t bytes[kSettingsFileSize];
  // With the buffer full of 0xee, a byte the encoder skips shows up, and the zeros at offset 44
  // must really have been written.
  std::memset(bytes, 0xee, sizeof bytes);
  encodeSettingsRecord(sample(), bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 48),
            std::vector<uint8_t>(kSampleBytes, kSampleBytes + 48));
}

TEST(SettingsRecord, DecodesLittleEndianBytes) {
  SettingsRecord r;
  ASSERT_TRUE(decodeSettingsRecord(kSampleBytes, sizeof kSampleBytes, &r));
  EXPECT_TRUE(sameSettings(r, sample()));
  EXPECT_EQ(r.hum50On, INT32_MIN);
  EXPECT_EQ(r.attenuation, -2);
}

TEST(SettingsRecord, FewerThan48BytesAreRefusedAndLeaveTheRecordUntouched) {
  // At 44 bytes all eleven stored fields would fit, but the input is still refused: the reserved
  // bytes count towards the size.
  for (size_t size : {size_t{0}, size_t{1}, size_t{44}, size_t{47}}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    SettingsRecord r = sample();
    EXPECT_FALSE(decodeSettingsRecord(kSampleBytes, size, &r));
    EXPECT_TRUE(sameSettings(r, sample()));
    EXPECT_EQ(r.reserved, 0x55555555);
  }
}

TEST(SettingsRecord, OnlyTheFirst48BytesOfALongerInputCount) {
  std::vector<uint8_t> longer(kSampleBytes, kSampleBytes + 48);
  // The 52 extra bytes check that the size is a minimum and not an exact match, which files with a
  // block behind the record depend on.
  longer.resize(100, 0x7f);
  SettingsRecord r;
  ASSERT_TRUE(decodeSettingsRecord(longer.data(), longer.size(), &r));
  EXPECT_TRUE(sameSettings(r, sample()));
}

TEST(SettingsRecord, EveryFieldSurvivesTheRoundTrip) {
  for (int32_t v : {0, 1, -1, 54, 109, INT32_MIN, INT32_MAX}) {
    SettingsRecord r;
    // Adding i gives neighbouring fields different values, so two swapped fields would be noticed.
    // The sum is unsigned because INT32_MAX + 1 overflows as a signed integer; here it wraps to
    // INT32_MIN.
    for (int i = 0; i < 11; ++i) {
      // Distinct values per field, wrapping at the extremes.
      r.*kSettingsRecordFields[i] = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(i));
    }
    uint8_t bytes[kSettingsFileSize];
    encodeSettingsRecord(r, bytes);
    SettingsRecord back;
    ASSERT_TRUE(decodeSettingsRecord(bytes, sizeof bytes, &back));
    EXPECT_TRUE(sameSettings(back, r)) << "from " << v;
  }
}

}  // namespace
}  // namespace quellix
