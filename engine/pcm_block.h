#pragma once
// The chain's input stage: a block of 8- or 16-bit PCM samples to floats,
// each exactly as pcm8ToFloat / pcm16ToFloat (formats/pcm.h) converts it;
// and the output stage's 16-bit conversion at unity gain, each float as
// floatToPcm16 converts it, metered in the same pass.
// Real-time safe: no allocation.

#include <cstdint>

namespace quellix {

// `samples` samples from `in` (1 or 2 bytes each, little-endian) to `out`.
void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit);

// The ways of converting 16-bit samples that this processor runs, plainest
// first (four samples to a vector; eight with AVX2, sixteen with AVX-512);
// pcmBlockToFloats uses the last. Returns how many. For the tests, which
// hold them to the same bits.
using Pcm16Block = void (*)(const uint8_t* in, float* out, int32_t samples);
inline constexpr int kMaxPcm16Blocks = 3;
int pcm16BlockWays(Pcm16Block ways[kMaxPcm16Blocks]);

// `samples` floats from `in` to 16-bit PCM at `out` (little-endian), each
// as floatToPcm16(x) converts it, and lanes[k] the largest |x| of the
// samples i with i % 4 == k, as its bit pattern (a NaN left out; 0 if none).
void floatsToPcm16Metered(const float* in, uint8_t* out, int32_t samples, int32_t lanes[4]);

// The ways of that conversion this processor runs, plainest first (eight
// samples to a step; sixteen with AVX2, thirty-two with AVX-512);
// floatsToPcm16Metered uses the last. Returns how many. For the tests, which
// hold them to the same bits.
using Pcm16Output = void (*)(const float* in, uint8_t* out, int32_t samples, int32_t lanes[4]);
inline constexpr int kMaxPcm16Outputs = 3;
int pcm16OutputWays(Pcm16Output ways[kMaxPcm16Outputs]);

}  // namespace quellix
