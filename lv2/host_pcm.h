#pragma once
// The host's floats and the 16-bit PCM the engine processes today. A host
// float that came from a 16-bit sample, s / 32768 (as libsndfile and most
// hosts read one), converts back to s exactly, so a 16-bit source takes the
// same path through the chain as in quellix-render. Other floats lose what
// lies below 16 bits (truncated towards zero, as the engine's own output
// conversion does). When the engine takes float streams, this step goes.

#include <cstdint>

#include "engine/pcm.h"

namespace quellix::lv2 {

// Frames of `channels` planar host buffers into interleaved little-endian
// 16-bit PCM.
inline void hostToPcm16(const float* const in[2], int channels, int32_t frames, uint8_t* pcm) {
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) storePcm16(pcm + 2 * (f * channels + c), floatToPcm16(in[c][f]));
  }
}

// Interleaved 16-bit PCM into planar floats, s / 32768.
inline void pcm16ToHost(const uint8_t* pcm, int channels, int32_t frames, float* const out[2]) {
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) out[c][f] = loadPcm16(pcm + 2 * (f * channels + c)) * 0x1p-15f;
  }
}

}  // namespace quellix::lv2
