/*
 * Reads and writes the records of a WAVE header at fixed offsets, in little-endian order. For
 * output, chooseLayout picks the form of the format chunk and encodeFormatChunk writes it and
 * returns its length. No function here is told the size of its buffer, so the caller has to make
 * sure of it beforehand.
 */
#include "formats/wave_layout.h"

#include <cstring>

#include "formats/byte_order.h"

namespace quellix {

namespace {

// The sub-format GUIDs are the tag followed by these 14 bytes (KSDATAFORMAT_SUBTYPE_*).
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

ExtensibleFields parseExtensible(const uint8_t* extra) {
  ExtensibleFields x;
  x.validBits = formatLoadLe16(extra);
  x.channelMask = formatLoadLe32(extra + 2);
  const uint8_t* guid = extra + 6;
  // A GUID is the 2-byte tag and then the fixed tail; with another tail the tag means nothing, and
  // subFormat keeps its initial value.
  if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) == 0) x.subFormat = formatLoadLe16(guid);
  return x;
}

FormatLayout chooseLayout(const StreamFormat& s) {
  if (s.layout == FormatLayout::Extensible || s.channels > 2) return FormatLayout::Extensible;
  // Float of 32 or 64 bits in mono or stereo passes this test and can stay Plain.
  if (s.sample.encoding == SampleEncoding::Int && s.sample.bits > 16) return FormatLayout::Extensible;
  if (s.sample.validBits != s.sample.bits) return FormatLayout::Extensible;
  return FormatLayout::Plain;
}

uint32_t defaultChannelMask(uint16_t channels) {
  if (channels == 1) return 0x4;  // front centre
  // The format defines 18 speaker positions, so more channels get no mask. Below that the lowest
  // bits are set: 6 channels give 0x3F.
  if (channels > 18) return 0;
  return (1u << channels) - 1u;
}

// `out` needs room for 40 bytes in the Extensible layout: the GUID tail starts at 26 and is 14
// long.
int32_t encodeFormatChunk(const StreamFormat& s, FormatLayout layout, uint8_t* out) {
  const bool isFloat = s.sample.encoding == SampleEncoding::Float;
  const uint16_t plainTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  const auto blockAlign = static_cast<uint16_t>(s.frameBytes());
  formatStoreLe16(out, layout == FormatLayout::Extensible ? WAVE_FORMAT_EXTENSIBLE : plainTag);
  formatStoreLe16(out + 2, s.channels);
  formatStoreLe32(out + 4, s.rate);
  formatStoreLe32(out + 8, s.rate * blockAlign);
  formatStoreLe16(out + 12, blockAlign);
  formatStoreLe16(out + 14, s.sample.bits);
  if (layout == FormatLayout::Plain) {
    if (!isFloat) return 16;
    // Float carries an explicit extra size of 0, which makes its chunk 18 bytes where PCM has 16.
    formatStoreLe16(out + 16, 0);
    return 18;
  }
  formatStoreLe16(out + 16, kExtensibleExtraSize);
  formatStoreLe16(out + 18, s.sample.validBits);
  formatStoreLe32(out + 20, s.channelMask != 0 ? s.channelMask : defaultChannelMask(s.channels));
  formatStoreLe16(out + 24, plainTag);
  std::memcpy(out + 26, kGuidTail, sizeof kGuidTail);
  return kMaxFormatChunk;
}

void encodeCanonicalHeader(const WaveFormat& f, uint32_t dataBytes, uint8_t* out) {
  formatStoreLe32(out, kRiffId);
  // The RIFF size leaves out its own 8-byte header but counts the pad byte: 5 data bytes count as
  // 6 here, while the data chunk's size stays 5.
  formatStoreLe32(out + 4, static_cast<uint32_t>(kCanonicalHeaderBytes - 8) + dataBytes + (dataBytes & 1));
  formatStoreLe32(out + 8, kWaveId);
  formatStoreLe32(out + 12, kFmtId);
  formatStoreLe32(out + 16, 16);
  formatStoreLe16(out + 20, WAVE_FORMAT_PCM);
  formatStoreLe16(out + 22, f.channels);
  formatStoreLe32(out + 24, f.samplesPerSec);
  formatStoreLe32(out + 28, f.samplesPerSec * f.blockAlign);
  formatStoreLe16(out + 32, f.blockAlign);
  formatStoreLe16(out + 34, f.bitsPerSample);
  formatStoreLe32(out + 36, kDataId);
  formatStoreLe32(out + 40, dataBytes);
}

void encodeDs64(const Ds64& d, uint8_t* out) {
  formatStoreLe64(out, d.riffSize);
  formatStoreLe64(out + 8, d.dataSize);
  formatStoreLe64(out + 16, d.sampleCount);
  formatStoreLe32(out + 24, 0);  // no table entries
}

// Reads 24 bytes, in the order encodeDs64 writes them; the table length after them is not looked
// at.
Ds64 parseDs64(const uint8_t* data) {
  return {formatLoadLe64(data), formatLoadLe64(data + 8), formatLoadLe64(data + 16)};
}

}  // namespace quellix
