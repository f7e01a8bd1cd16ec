#pragma once
// The chain's input stage: a block of 8- or 16-bit PCM samples to floats,
// each exactly as pcm8ToFloat / pcm16ToFloat (formats/pcm.h) converts it.
// Real-time safe: no allocation.

#include <cstdint>

namespace quellix {

// `samples` samples from `in` (1 or 2 bytes each, little-endian) to `out`.
void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit);

}  // namespace quellix
