#pragma once
// Conversions between samples and the engine's floats (full scale +-1.0).
// Pure functions; the chain, the render and the tests use the same ones.
//
// 8/16 bits: the classic arithmetic, to the bit. Deeper integers come in the
// same way, s * 2^-(bits-1) with the same 1e-25 bias, and go out rounded to
// nearest (ties to even); float goes out as it is, never clipped.

#include <cmath>
#include <cstdint>

#include "formats/byte_order.h"

namespace quellix {

// 8-bit unsigned (128 = silence): (b - 128 + 1e-25) * 2^-7, in double, stored as float.
inline float pcm8ToFloat(uint8_t b) {
  return static_cast<float>((static_cast<double>(b) - 128.0 + 1e-25) * 0x1p-7);
}

// 16-bit signed: (s + 1e-25) * 2^-15, in double, stored as float.
inline float pcm16ToFloat(int16_t s) {
  return static_cast<float>((static_cast<double>(s) + 1e-25) * 0x1p-15);
}

// v * 128 + 128.5 rounded to float, clipped to 0..255, truncated: rounds to
// nearest with halves upward. A NaN (which the chain does not produce from
// finite input) is written as silence rather than left to the conversion.
inline uint8_t floatToPcm8(double v) {
  const float t = static_cast<float>(v * 128.0 + 128.5);
  if (t > 255.0f) return 255;
  if (t < 0.0f) return 0;
  if (t != t) return 128;
  return static_cast<uint8_t>(static_cast<int32_t>(t));
}

// v * 32768 rounded to float, clipped to -32768..32767, truncated toward zero.
inline int16_t floatToPcm16(double v) {
  const float t = static_cast<float>(v * 32768.0);
  if (t > 32767.0f) return 32767;
  if (t < -32768.0f) return -32768;
  if (t != t) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(t));
}

// Little-endian 16-bit sample access, whatever the host's byte order.
inline int16_t loadPcm16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void storePcm16(uint8_t* p, int16_t s) {
  const auto u = static_cast<uint16_t>(s);
  p[0] = static_cast<uint8_t>(u & 0xff);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// A deep integer sample of `bits` (24 or 32): (s + 1e-25) * 2^-(bits-1), in
// double, stored as float.
inline float pcmDeepToFloat(int32_t s, int bits) {
  const double scale = 1.0 / static_cast<double>(1ull << (bits - 1));  // 2^-(bits-1), exact
  return static_cast<float>((static_cast<double>(s) + 1e-25) * scale);
}

// v * 2^(valid-1) rounded to nearest (ties to even), clipped to the valid
// range, then shifted into a container of `bits`; NaN is silence. `scale`
// is 2^(valid-1), passed in so the caller computes it once.
inline int32_t floatToPcmDeep(double v, double scale, int validBits, int bits) {
  double t = std::nearbyint(v * scale);
  t = t > scale - 1.0 ? scale - 1.0 : t;
  t = t < -scale ? -scale : t;
  t = t != t ? 0.0 : t;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(t)) << (bits - validBits));
}

}  // namespace quellix
