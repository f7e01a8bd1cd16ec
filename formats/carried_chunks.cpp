#include "formats/carried_chunks.h"

#include "formats/wave_layout.h"

namespace quellix {

bool isCarriedChunk(uint32_t id, uint32_t listType) {
  if (id == kListId) return listType == chunkId("INFO") || listType == chunkId("adtl");
  constexpr uint32_t kCarried[] = {kBextId, chunkId("iXML"), chunkId("_PMX"), chunkId("cue "),
                                   chunkId("smpl"), chunkId("inst")};
  for (const uint32_t c : kCarried) {
    if (id == c) return true;
  }
  return false;
}

std::string codingHistoryLine(const CodingHistoryEntry& e) {
  std::string mode;
  switch (e.channels) {
    case 1: mode = "mono"; break;
    case 2: mode = "stereo"; break;
    default: mode = "multitrack"; break;
  }
  // EBU R98 has no code for float samples: they are PCM of their word
  // length, and the text says float.
  std::string line = "A=PCM,F=" + std::to_string(e.rate) + ",W=" + std::to_string(e.bits) + ",M=" + mode +
                     ",T=Quellix " + e.version;
  if (e.isFloat) line += ", float";
  if (!e.settings.empty()) line += "; " + e.settings;
  return line + "\r\n";
}

void appendCodingHistory(std::vector<uint8_t>& bext, const std::string& line) {
  if (bext.size() < kBextFixedSize) return;
  while (bext.size() > kBextFixedSize && bext.back() == 0) bext.pop_back();
  // A history that does not end its last line gets the line break first.
  if (bext.size() > kBextFixedSize && bext.back() != '\n') {
    bext.push_back('\r');
    bext.push_back('\n');
  }
  bext.insert(bext.end(), line.begin(), line.end());
}

}  // namespace quellix
