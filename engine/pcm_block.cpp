#include "engine/pcm_block.h"

#include <cstdint>

#include "engine/pcm.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit) {
  if (eightBit) {
    toFloats<true>(in, out, samples);
  } else {
    toFloats<false>(in, out, samples);
  }
}

}  // namespace quellix
