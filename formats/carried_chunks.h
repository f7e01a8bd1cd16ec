#pragma once
// Which chunks of a WAVE file a render carries to its output. The render is
// time-aligned and of the same length, so what describes the recording stays
// true: LIST/INFO, bext, iXML, _PMX (XMP), cue, LIST/adtl, smpl and inst are
// carried in their order, byte for byte. What the samples invalidate (peak
// chunks such as levl), padding (JUNK, PAD) and everything else is dropped;
// the header chunks (fmt, fact, data, ds64) are written afresh.

#include <cstdint>
#include <string>
#include <vector>

namespace quellix {

// `listType` is the form type of a LIST chunk (its first four data bytes),
// 0 for other chunks.
bool isCarriedChunk(uint32_t id, uint32_t listType);

struct CarriedChunk {
  uint32_t id = 0;
  std::vector<uint8_t> data;  // without header and pad byte
  bool afterData = false;     // it followed the data chunk in the source
};

// The settings of a render in short, for the coding history.
struct CodingHistoryEntry {
  bool isFloat = false;
  uint32_t rate = 0;
  uint16_t bits = 0;
  uint16_t channels = 0;
  std::string version;   // Quellix's version, "1.3.3"
  std::string settings;  // "NR 54/0, Pop 54" and so on
};

// One coding-history line in the form EBU Tech 3285 gives (the codes of
// EBU R98): "A=PCM,F=96000,W=24,M=stereo,T=Quellix 1.3.3; <settings>\r\n",
// with ", float" after the version for float samples.
std::string codingHistoryLine(const CodingHistoryEntry& e);

// The bext chunk's fixed part before its CodingHistory text.
inline constexpr size_t kBextFixedSize = 602;

// Appends `line` to the CodingHistory of a bext chunk's data (after the
// text there, without its trailing zeros). A chunk shorter than its fixed
// part is left as it is.
void appendCodingHistory(std::vector<uint8_t>& bext, const std::string& line);

}  // namespace quellix
