// Which chunks a render carries, and the coding-history line it adds to bext.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/carried_chunks.h"
#include "formats/wave_layout.h"

namespace quellix {
namespace {

TEST(CarriedChunks, DescriptionsAreCarriedAndWhatTheSamplesInvalidateIsNot) {
  struct Case {
    const char* id;
    const char* listType;
    bool carried;
  };
  // LIST is decided by its list type: INFO and adtl are carried, movi is not. Ids shorter than
  // four letters are padded with a space, since all four characters are compared.
  const Case cases[] = {
      {"LIST", "INFO", true}, {"LIST", "adtl", true}, {"bext", nullptr, true}, {"iXML", nullptr, true},
      {"_PMX", nullptr, true}, {"cue ", nullptr, true}, {"smpl", nullptr, true}, {"inst", nullptr, true},
      {"LIST", "movi", false}, {"levl", nullptr, false}, {"JUNK", nullptr, false}, {"PAD ", nullptr, false},
      {"fact", nullptr, false}, {"fmt ", nullptr, false}, {"data", nullptr, false}, {"ds64", nullptr, false},
      {"peak", nullptr, false},
  };
  // Packs the first character into the lowest byte, as a little-endian read of the id would:
  // "LIST" becomes 0x5453494C. The cast to uint8_t keeps a character above 127 from spreading its
  // sign into the upper bytes.
  const auto id = [](const char* s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCarriedChunk(id(c.id), c.listType ? id(c.listType) : 0), c.carried)
        << c.id << (c.listType ? c.listType : "");
  }
}

TEST(CodingHistory, TheLineHasTheEbuFields) {
  CodingHistoryEntry e;
  e.rate = 96000;
  e.bits = 24;
  e.channels = 2;
  e.version = "1.3.3";
  e.settings = "NR 54/0";
  EXPECT_EQ(codingHistoryLine(e), "A=PCM,F=96000,W=24,M=stereo,T=Quellix 1.3.3; NR 54/0\r\n");
  // The same entry is changed step by step. Float adds its mark behind the version, and empty
  // settings must take their "; " separator with them.
  e.isFloat = true;
  e.bits = 32;
  e.channels = 1;
  e.settings.clear();
  EXPECT_EQ(codingHistoryLine(e), "A=PCM,F=96000,W=32,M=mono,T=Quellix 1.3.3, float\r\n");
}

TEST(CodingHistory, TheLineFollowsTheTextBeforeTheTrailingZeros) {
  struct Case {
    std::string history;  // after the fixed part
    std::string want;
  };
  // The second history needs its length of 15 spelled out, 12 characters and three zeros, because
  // a plain literal would end at the first zero. The third has no line end, so one must be added
  // before the new line.
  const Case cases[] = {
      {"", "X\r\n"},
      {std::string("A=ANALOGUE\r\n\0\0\0", 15), "A=ANALOGUE\r\nX\r\n"},
      {"A=PCM", "A=PCM\r\nX\r\n"},
  };
  for (const Case& c : cases) {
    // The fill value 7 makes a change to the fixed part visible; its last byte is checked below.
    std::vector<uint8_t> bext(kBextFixedSize + c.history.size(), 7);
    std::copy(c.history.begin(), c.history.end(), bext.begin() + kBextFixedSize);
    appendCodingHistory(bext, "X\r\n");
    // With a shorter vector the iterators below would start past its end, so the test has to stop
    // here.
    ASSERT_GE(bext.size(), kBextFixedSize);
    EXPECT_EQ(std::string(bext.begin() + kBextFixedSize, bext.end()), c.want);
    EXPECT_EQ(bext[kBextFixedSize - 1], 7) << "the fixed part is kept";
  }
  // A chunk too short for the fixed part has no place for a history and must come back unchanged,
  // in size as well as content.
  std::vector<uint8_t> shortChunk(100, 1);
  appendCodingHistory(shortChunk, "X\r\n");
  EXPECT_EQ(shortChunk, std::vector<uint8_t>(100, 1));
}

}  // namespace
}  // namespace quellix
