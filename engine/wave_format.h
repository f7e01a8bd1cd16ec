#pragma once
// The 18-byte PCM format record that describes a stream: the current file,
// the recording format and what the Processor is told by SetFormat.

#include <cstddef>
#include <cstdint>

namespace quellix {

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// Fields in the order of the format chunk of a WAVE file. In memory the
// fields are host-order integers; readers and writers convert explicitly.
struct WaveFormat {
  uint16_t formatTag = 0;       // 1 = PCM
  uint16_t channels = 0;        // 1 or 2 for the engine
  uint32_t samplesPerSec = 0;   // frames per second
  uint32_t avgBytesPerSec = 0;  // samplesPerSec * blockAlign
  uint16_t blockAlign = 0;      // bytes per frame
  uint16_t bitsPerSample = 0;   // 8 or 16 for the engine
  uint16_t extraSize = 0;       // bytes of format data after this record
};
#pragma pack(pop)

static_assert(sizeof(WaveFormat) == 18, "WaveFormat is the 18-byte record");
static_assert(offsetof(WaveFormat, samplesPerSec) == 4);
static_assert(offsetof(WaveFormat, bitsPerSample) == 14);

// A PCM format with every derived field filled in from rate, channels, bits.
inline WaveFormat makePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample) {
  WaveFormat f;
  f.formatTag = WAVE_FORMAT_PCM;
  f.channels = channels;
  f.samplesPerSec = samplesPerSec;
  f.bitsPerSample = bitsPerSample;
  f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  f.avgBytesPerSec = samplesPerSec * f.blockAlign;
  f.extraSize = 0;
  return f;
}

}  // namespace quellix
