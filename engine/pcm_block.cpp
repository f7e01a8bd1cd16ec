#include "engine/pcm_block.h"

#include <cstdint>
#include <cstring>

#include "engine/pcm.h"
#include "engine/vector_variants.h"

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

#if defined(QUELLIX_PCM_BLOCK_AVX2)
// The same with AVX-512, sixteen samples to a vector (the zero-masked forms
// with every lane set, as GCC's plain ones warn of an undefined source).
__attribute__((target("avx512f"))) void sixteenBitsToFloatsAvx512(const uint8_t* in, float* out, int32_t samples) {
  const __m512 scale = _mm512_set1_ps(0x1p-15f);
  const __m512 silence = _mm512_set1_ps(pcm16ToFloat(0));
  int32_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    constexpr __mmask16 kAll = 0xffff;
    const __m512i s =
        _mm512_maskz_cvtepi16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i)));
    const __m512 x = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, s), scale);
    const __mmask16 isZero = _mm512_cmpeq_epi32_mask(s, _mm512_setzero_si512());
    _mm512_storeu_ps(out + i, _mm512_mask_blend_ps(isZero, x, silence));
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

// |x| as its bit pattern, which orders non-negative floats as integers; a
// NaN counts as 0.
inline int32_t magnitudeBits(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7fffffff;
  return bits > 0x7f800000 ? 0 : bits;
}

// The output at unity gain: x * 2^15 is exact in float as in double (a
// float times a power of two, or infinite either way), so the vector lanes
// scale in float and then clip, put 0 for a NaN and truncate as
// floatToPcm16 does. The meter's maximum keeps a lane's value where the
// new magnitude is a NaN (maxps returns its second operand then).
// Eight samples a step, packed with saturation into 16-bit words, which
// changes no value: each is clipped to the range already. x86 is
// little-endian, as PCM is. The rest one by one, sample i in lane i % 4.
void floatsToPcm16Plain(const float* in, uint8_t* out, int32_t samples, int32_t lanes[4]) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 unit = _mm_set1_ps(32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 m = _mm_setzero_ps();
  const auto convert4 = [&](const float* p) {
    const __m128 x = _mm_loadu_ps(p);
    m = _mm_max_ps(_mm_and_ps(x, magnitudeMask), m);
    __m128 t = _mm_min_ps(high, _mm_mul_ps(x, unit));
    t = _mm_max_ps(low, t);
    t = _mm_and_ps(t, _mm_cmpeq_ps(t, t));  // NaN: 0
    return _mm_cvttps_epi32(t);
  };
  for (; i + 8 <= samples; i += 8) {
    const __m128i words = _mm_packs_epi32(convert4(in + i), convert4(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
  }
  _mm_storeu_ps(reinterpret_cast<float*>(lanes), m);
#else
  for (int k = 0; k < 4; ++k) lanes[k] = 0;
#endif
  for (; i < samples; ++i) {
    const int32_t v = magnitudeBits(in[i]);
    lanes[i % 4] = v > lanes[i % 4] ? v : lanes[i % 4];
    storePcm16(out + 2 * i, floatToPcm16(in[i]));
  }
}

#if defined(QUELLIX_PCM_BLOCK_AVX2)
// Eight floats of the AVX2 way below to 32-bit PCM values, their
// magnitudes into m.
__attribute__((target("avx2"))) inline __m256i pcm16OfEight(const float* p, __m256& m) {
  const __m256 x = _mm256_loadu_ps(p);
  m = _mm256_max_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))), m);
  __m256 t = _mm256_min_ps(_mm256_set1_ps(32767.0f), _mm256_mul_ps(x, _mm256_set1_ps(32768.0f)));
  t = _mm256_max_ps(_mm256_set1_ps(-32768.0f), t);
  t = _mm256_and_ps(t, _mm256_cmp_ps(t, t, _CMP_EQ_OQ));  // NaN: 0
  return _mm256_cvttps_epi32(t);
}

// The same with AVX2, sixteen samples a step: the packing works within each
// half of the register, so a permutation puts the words back in order. The
// lanes of sample i % 8 fold onto i % 4; the rest goes the plain way, whose
// lanes line up as i is a multiple of 16.
__attribute__((target("avx2"))) void floatsToPcm16Avx2(const float* in, uint8_t* out, int32_t samples,
                                                        int32_t lanes[4]) {
  __m256 m = _mm256_setzero_ps();
  int32_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    const __m256i a = pcm16OfEight(in + i, m);
    const __m256i b = pcm16OfEight(in + i + 8, m);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), words);
  }
  int32_t rest[4];
  floatsToPcm16Plain(in + i, out + 2 * i, samples - i, rest);
  int32_t folded[4];
  _mm_storeu_ps(reinterpret_cast<float*>(folded),
                _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1)));
  for (int k = 0; k < 4; ++k) lanes[k] = folded[k] > rest[k] ? folded[k] : rest[k];
}

// The same with AVX-512, thirty-two samples a step: each vector of sixteen
// narrowed to words with saturation (which changes no value, as above), in
// the zero-masked forms with every lane set (GCC's plain ones warn of an
// undefined source). The lanes of sample i % 16 fold onto i % 4; the rest
// goes the AVX2 way, whose lanes line up as i is a multiple of 32.
constexpr __mmask16 kEvery16 = 0xffff;
__attribute__((target("avx512f"))) inline __m256i pcm16OfSixteen(const float* p, __m512& m) {
  const __m512 x = _mm512_loadu_ps(p);
  const __m512 magnitude = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(0x7fffffff)));
  m = _mm512_maskz_max_ps(kEvery16, magnitude, m);
  __m512 t = _mm512_maskz_min_ps(kEvery16, _mm512_set1_ps(32767.0f), _mm512_mul_ps(x, _mm512_set1_ps(32768.0f)));
  t = _mm512_maskz_max_ps(kEvery16, _mm512_set1_ps(-32768.0f), t);
  t = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(t, t, _CMP_EQ_OQ), t);  // NaN: 0
  return _mm512_maskz_cvtsepi32_epi16(kEvery16, _mm512_maskz_cvttps_epi32(kEvery16, t));
}

__attribute__((target("avx512f"))) void floatsToPcm16Avx512(const float* in, uint8_t* out, int32_t samples,
                                                          int32_t lanes[4]) {
  __m512 m = _mm512_setzero_ps();
  int32_t i = 0;
  for (; i + 32 <= samples; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), pcm16OfSixteen(in + i, m));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32), pcm16OfSixteen(in + i + 16, m));
  }
  int32_t rest[4];
  floatsToPcm16Avx2(in + i, out + 2 * i, samples - i, rest);
  alignas(64) int32_t sixteen[16];
  _mm512_store_ps(reinterpret_cast<float*>(sixteen), m);
  for (int k = 0; k < 4; ++k) {
    int32_t v = rest[k];
    for (int j = k; j < 16; j += 4) v = sixteen[j] > v ? sixteen[j] : v;
    lanes[k] = v;
  }
}
#endif

Pcm16Output widestOutputWay() {
  Pcm16Output ways[kMaxPcm16Outputs];
  return ways[pcm16OutputWays(ways) - 1];
}

const Pcm16Output gSixteenBitOutput = widestOutputWay();

}  // namespace

int pcm16BlockWays(Pcm16Block ways[kMaxPcm16Blocks]) {
  int count = 0;
  ways[count++] = &sixteenBitsToFloats;
#if defined(QUELLIX_PCM_BLOCK_AVX2)
  if (processorRunsAvx2()) ways[count++] = &sixteenBitsToFloatsAvx2;
  if (processorRunsAvx512()) ways[count++] = &sixteenBitsToFloatsAvx512;
#endif
  return count;
}

int pcm16OutputWays(Pcm16Output ways[kMaxPcm16Outputs]) {
  int count = 0;
  ways[count++] = &floatsToPcm16Plain;
#if defined(QUELLIX_PCM_BLOCK_AVX2)
  if (processorRunsAvx2()) ways[count++] = &floatsToPcm16Avx2;
  if (processorRunsAvx512()) ways[count++] = &floatsToPcm16Avx512;
#endif
  return count;
}

void floatsToPcm16Metered(const float* in, uint8_t* out, int32_t samples, int32_t lanes[4]) {
  gSixteenBitOutput(in, out, samples, lanes);
}

void pcmBlockToFloats(const uint8_t* in, float* out, int32_t samples, bool eightBit) {
  if (eightBit) {
    toFloats<true>(in, out, samples);
  } else {
    gSixteenBits(in, out, samples);
  }
}

}  // namespace quellix
