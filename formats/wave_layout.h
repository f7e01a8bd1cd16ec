#pragma once
// The byte layouts of WAVE headers: the format chunk (tag 1, tag 3 and
// WAVE_FORMAT_EXTENSIBLE with the PCM or float sub-format GUID), the RF64 /
// BW64 form with its ds64 chunk, and the chunk identifiers.

#include <cstdint>

#include "formats/byte_order.h"
#include "formats/sample_format.h"

namespace quellix {

inline constexpr uint32_t kRiffId = chunkId("RIFF");
inline constexpr uint32_t kRf64Id = chunkId("RF64");
inline constexpr uint32_t kBw64Id = chunkId("BW64");
inline constexpr uint32_t kWaveId = chunkId("WAVE");
inline constexpr uint32_t kDs64Id = chunkId("ds64");
inline constexpr uint32_t kJunkId = chunkId("JUNK");
inline constexpr uint32_t kFmtId = chunkId("fmt ");
inline constexpr uint32_t kFactId = chunkId("fact");
inline constexpr uint32_t kDataId = chunkId("data");
inline constexpr uint32_t kListId = chunkId("LIST");
inline constexpr uint32_t kBextId = chunkId("bext");

// A 32-bit size field that says "see ds64" (RF64) or "unknown" (a stream).
inline constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;

// The 22 extra bytes of an EXTENSIBLE format chunk.
struct ExtensibleFields {
  uint16_t validBits = 0;
  uint32_t channelMask = 0;
  uint16_t subFormat = 0;  // the tag the GUID names (1 PCM, 3 float); 0 for another GUID
};
ExtensibleFields parseExtensible(const uint8_t* extra);

// The layout a writer uses: EXTENSIBLE when the source had it, or for more
// than two channels or more than 16 bits of integer PCM (as ffmpeg and SoX).
FormatLayout chooseLayout(const StreamFormat& s);

// The speaker mask for `channels` when the source gave none: the usual
// front-left, front-right, centre... order; 0 beyond 18 channels.
uint32_t defaultChannelMask(uint16_t channels);

inline constexpr int32_t kMaxFormatChunk = 18 + kExtensibleExtraSize;
// The format chunk's data for `s` in `layout`: 16 bytes for plain PCM, 18 for
// plain float, 40 for EXTENSIBLE. Returns the count.
int32_t encodeFormatChunk(const StreamFormat& s, FormatLayout layout, uint8_t* out);

// The 44-byte header of a plain PCM file ("RIFF", "fmt " of 16 bytes,
// "data") as the virtual output device writes it: the record's channels,
// rate, block alignment and bits, the byte rate derived from them.
inline constexpr int32_t kCanonicalHeaderBytes = 44;
void encodeCanonicalHeader(const WaveFormat& f, uint32_t dataBytes, uint8_t* out);

// The classic writer's 56-byte header: "RIFF", "fmt " of 16 bytes, "fact",
// "data"; the offsets of the fields its finish fills in.
inline constexpr int32_t kClassicHeaderBytes = 56;
inline constexpr int32_t kClassicRiffSizeAt = 4;
inline constexpr int32_t kClassicFrameCountAt = 44;
inline constexpr int32_t kClassicDataSizeAt = 52;

// The ds64 chunk's data: the 64-bit sizes of the RF64 form, of the data
// chunk and the frame count; no table of other chunk sizes.
inline constexpr int32_t kDs64Size = 28;
struct Ds64 {
  uint64_t riffSize = 0;
  uint64_t dataSize = 0;
  uint64_t sampleCount = 0;
};
void encodeDs64(const Ds64& d, uint8_t* out);
// Reads the first 24 bytes of a ds64 chunk of at least that size.
Ds64 parseDs64(const uint8_t* data);

}  // namespace quellix
