#pragma once
// The chain's input stage: a block of 8- or 16-bit PCM samples to floats,
// each exactly as pcm8ToFloat / pcm16ToFloat (formats/pcm.h) converts it.
// Real-time safe: no allocation.

#include <cstdint>

namespace quellix {

// `samples` samples from `in` (1 or 2 bytes each, little-endian) to `out`.
void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit);

// The ways of converting 16-bit samples that this processor runs, plainest
// first (four samples to a vector; eight with AVX2); pcmBlockToFloats uses
// the last. Returns how many. For the tests, which hold them to the same bits.
using Pcm16Block = void (*)(const uint8_t* in, float* out, int32_t samples);
inline constexpr int kMaxPcm16Blocks = 2;
int pcm16BlockWays(Pcm16Block ways[kMaxPcm16Blocks]);

}  // namespace quellix
