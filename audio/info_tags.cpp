/*
 * Converts between LIST/INFO chunks and the tag array, with one table of field ids driving both
 * directions. Reading walks the fields of each INFO list into a shared set of tags; writing emits
 * the non-empty tags in table order.
 */
#include "audio/info_tags.h"

#include "formats/byte_order.h"
#include "formats/wave_layout.h"

namespace quellix {

namespace {

constexpr uint32_t kInfoType = chunkId("INFO");

struct InfoField {
  uint32_t id;
  SoundTag tag;
};

constexpr InfoField kFields[] = {
    {chunkId("INAM"), SoundTag::Title},   {chunkId("ICOP"), SoundTag::Copyright},
    {chunkId("ISFT"), SoundTag::Software}, {chunkId("IART"), SoundTag::Artist},
    {chunkId("ICMT"), SoundTag::Comment}, {chunkId("ICRD"), SoundTag::Date},
    {chunkId("IPRD"), SoundTag::Album},   {chunkId("ITRK"), SoundTag::Track},
    {chunkId("IGNR"), SoundTag::Genre},
};

std::string& tagOf(SoundTags& tags, SoundTag t) { return tags[static_cast<size_t>(t)]; }

// The text of a field's data: up to its first zero.
std::string fieldText(const uint8_t* p, uint32_t size) {
  // The scan is bounded by the field size, so a text without a terminating zero is taken whole.
  uint32_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void readInfoList(const std::vector<uint8_t>& data, SoundTags& tags) {
  // "INFO", then fields of id, size, text and a pad byte after an odd size.
  size_t at = 4;
  while (at + 8 <= data.size()) {
    const uint32_t id = formatLoadLe32(&data[at]);
    const uint32_t size = formatLoadLe32(&data[at + 4]);
    at += 8;
    // A field that claims more bytes than remain ends the walk, keeping the tags already read.
    // Comparing with the remainder avoids overflow from adding a huge size to the position.
    if (size > data.size() - at) break;
    for (const InfoField& f : kFields) {
      // An empty text does not claim the tag, so a later field, even in another chunk, can still
      // fill it.
      if (f.id == id && tagOf(tags, f.tag).empty()) tagOf(tags, f.tag) = fieldText(&data[at], size);
    }
    at += size + (size & 1);
  }
}

}  // namespace

SoundTags tagsFromInfo(const std::vector<CarriedChunk>& chunks) {
  SoundTags tags;
  for (const CarriedChunk& c : chunks) {
    // The size test must precede the load, which reads four bytes.
    if (c.id == kListId && c.data.size() >= 4 && formatLoadLe32(c.data.data()) == kInfoType) readInfoList(c.data, tags);
  }
  return tags;
}

bool infoFromTags(const SoundTags& tags, CarriedChunk* chunk) {
  CarriedChunk list;
  list.id = kListId;
  list.data.resize(4);
  formatStoreLe32(list.data.data(), kInfoType);
  for (const InfoField& f : kFields) {
    const std::string& text = tags[static_cast<size_t>(f.tag)];
    if (text.empty()) continue;
    // The text with its terminating zero, padded to an even size.
    const auto size = static_cast<uint32_t>(text.size() + 1);
    const size_t at = list.data.size();
    // Zero filling supplies both the terminator and the pad. "Song" has size 5 and takes 8 + 5 + 1
    // = 14 bytes; the stored size leaves out the pad.
    list.data.resize(at + 8 + size + (size & 1), 0);
    formatStoreLe32(&list.data[at], f.id);
    formatStoreLe32(&list.data[at + 4], size);
    std::copy(text.begin(), text.end(), list.data.begin() + static_cast<std::ptrdiff_t>(at + 8));
  }
  // Four bytes means only the INFO type was written, so the caller's chunk is left as it was.
  if (list.data.size() == 4) return false;
  *chunk = std::move(list);
  return true;
}

}  // namespace quellix
