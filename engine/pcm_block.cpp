#include "engine/pcm_block.h"

#include <cstdint>

#include "engine/pcm.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// A wider way for x86-64 processors that have AVX2, chosen when the program
// starts.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELLIX_PCM_BLOCK_AVX2 1
#include <immintrin.h>
#endif

namespace quellix {

namespace {

// The chain's input, as pcm.h converts it. For s != 0 the 1e-25 bias
// vanishes in the double sum and the scaling by a power of two is exact, so
// the float is s * 2^-15 (2^-7), which float arithmetic gives exactly; s = 0
// gives the bias alone. 16-bit samples go eight at a time that way on x86
// (little-endian, as PCM is), each widened to 32 bits by its sign.
template <bool kEightBit>
void toFloats(const uint8_t* in, float* out, int32_t samples) {
  int32_t i = 0;
#if defined(__SSE2__)
  if constexpr (!kEightBit) {
    const __m128 scale = _mm_set1_ps(0x1p-15f);
    const __m128 zero = _mm_set1_ps(pcm16ToFloat(0));
    const auto scaled = [&](__m128i words) {
      const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(words, 16)), scale);
      const __m128 isZero = _mm_cmpeq_ps(x, _mm_setzero_ps());
      return _mm_or_ps(_mm_and_ps(isZero, zero), _mm_andnot_ps(isZero, x));
    };
    for (; i + 8 <= samples; i += 8) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
      _mm_storeu_ps(out + i, scaled(_mm_unpacklo_epi16(s, s)));
      _mm_storeu_ps(out + i + 4, scaled(_mm_unpackhi_epi16(s, s)));
    }
  }
#endif
  for (; i < samples; ++i) {
    out[i] = kEightBit ? pcm8ToFloat(in[i]) : pcm16ToFloat(loadPcm16(in + 2 * i));
  }
}

void sixteenBitsToFloats(const uint8_t* in, float* out, int32_t samples) { toFloats<false>(in, out, samples); }

#if defined(QUELLIX_PCM_BLOCK_AVX2)
// The same with AVX2, eight samples to a vector: each widened to 32 bits by
// its sign, converted, scaled, and the bias put in where it is 0.
__attribute__((target("avx2"))) void sixteenBitsToFloatsAvx2(const uint8_t* in, float* out, int32_t samples) {
  const __m256 scale = _mm256_set1_ps(0x1p-15f);
  const __m256 silence = _mm256_set1_ps(pcm16ToFloat(0));
  int32_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)));
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(s), scale);
    const __m256 isZero = _mm256_castsi256_ps(_mm256_cmpeq_epi32(s, _mm256_setzero_si256()));
    _mm256_storeu_ps(out + i, _mm256_blendv_ps(x, silence, isZero));
  }
  for (; i < samples; ++i) out[i] = pcm16ToFloat(loadPcm16(in + 2 * i));
}
#endif

Pcm16Block widestSixteenBitWay() {
  Pcm16Block ways[kMaxPcm16Blocks];
  return ways[pcm16BlockWays(ways) - 1];
}

// Chosen before main runs, so that no Process call waits on the choice.
const Pcm16Block gSixteenBits = widestSixteenBitWay();

}  // namespace

int pcm16BlockWays(Pcm16Block ways[kMaxPcm16Blocks]) {
  int count = 0;
  ways[count++] = &sixteenBitsToFloats;
#if defined(QUELLIX_PCM_BLOCK_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) ways[count++] = &sixteenBitsToFloatsAvx2;
#endif
  return count;
}

void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit) {
  if (eightBit) {
    toFloats<true>(in, out, samples);
  } else {
    gSixteenBits(in, out, samples);
  }
}

}  // namespace quellix
