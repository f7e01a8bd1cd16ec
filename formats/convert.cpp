/*
 * Decodes a sample to a double, may add noise, and encodes it again, so no pair of formats needs a
 * routine of its own. convertSamples does this for a whole buffer with loadSampleValue and
 * storeSampleValue. The state is the caller's DitherState, which has to be kept from one block to
 * the next for its sequence to go on. samplesToFloat stops at the decoded value and has a shorter
 * way for 16-bit integers.
 */
#include "formats/convert.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "formats/byte_order.h"
#include "formats/pcm.h"

namespace quellix {

namespace {

// A uniform variate in [0, 1) from the next xorshift32 state.
double nextUniform(DitherState& d) {
  // The state must not start at 0: the shifts and XORs would keep it 0, and the dither would
  // vanish.
  uint32_t x = d.seed;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  d.seed = x;
  return static_cast<double>(x) * 0x1p-32;
}

}  // namespace

double loadSampleValue(const SampleFormat& f, const uint8_t* p) {
  if (f.encoding == SampleEncoding::Float) {
    return f.bits == 64 ? loadFloat64(p) : static_cast<double>(loadFloat32(p));
  }
  // Integers are scaled by the container, since the valid bits sit at its top: 20 valid bits in 24
  // need no case of their own.
  switch (f.bits) {
    case 8: return (static_cast<double>(p[0]) - 128.0) * 0x1p-7;
    case 16: return static_cast<double>(loadPcm16(p)) * 0x1p-15;
    case 24: return static_cast<double>(loadPcm24(p)) * 0x1p-23;
    default: return static_cast<double>(loadPcm32(p)) * 0x1p-31;
  }
}

void storeSampleValue(const SampleFormat& f, double v, uint8_t* p) {
  if (f.encoding == SampleEncoding::Float) {
    if (f.bits == 64) {
      storeFloat64(p, v);
    } else {
      storeFloat32(p, static_cast<float>(v));
    }
    return;
  }
  // The scale follows the valid bits, and floatToPcmDeep shifts the result up into the container:
  // 0.5 with 20 valid bits in 24 gives 262144, stored as 262144 << 4 = 4194304.
  const double scale = std::ldexp(1.0, f.validBits - 1);
  const int32_t s = floatToPcmDeep(v, scale, f.validBits, f.bits);
  switch (f.bits) {
    case 8: p[0] = static_cast<uint8_t>(s + 128); break;
    case 16: storePcm16(p, static_cast<int16_t>(s)); break;
    case 24: storePcm24(p, s); break;
    default: storePcm32(p, s); break;
  }
}

int16_t pcm16OfValue(double v) { return static_cast<int16_t>(floatToPcmDeep(v, 0x1p15, 16, 16)); }

bool reducesResolution(const SampleFormat& from, const SampleFormat& to) {
  if (to.encoding == SampleEncoding::Float) return false;
  return from.encoding == SampleEncoding::Float || to.validBits < from.validBits;
}

void convertSamples(const SampleFormat& from, const uint8_t* in, const SampleFormat& to, uint8_t* out,
                    int64_t samples, DitherState* dither) {
  const int inBytes = from.bytes();
  const int outBytes = to.bytes();
  DitherState* d = reducesResolution(from, to) ? dither : nullptr;
  const double step = std::ldexp(1.0, 1 - to.validBits);  // one step of the output
  for (int64_t i = 0; i < samples; ++i) {
    double v = loadSampleValue(from, in + i * inBytes);
    // The difference of two uniforms has the triangular spread of their sum but is centred on 0,
    // so it adds no offset.
    if (d != nullptr) v += (nextUniform(*d) - nextUniform(*d)) * step;
    storeSampleValue(to, v, out + i * outBytes);
  }
}

namespace {

// 16-bit PCM to float in pieces of a fixed length, which the compiler
// vectorises at -O2; on a little-endian host a piece's bytes are its
// samples as they are.
void pcm16ToFloats(const uint8_t* in, float* out, int64_t samples) {
  constexpr int64_t kPiece = 16;
  int64_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + kPiece <= samples; i += kPiece) {
      int16_t piece[kPiece];
      std::memcpy(piece, in + 2 * i, sizeof piece);
      for (int64_t j = 0; j < kPiece; ++j) out[i + j] = static_cast<float>(piece[j]) * 0x1p-15f;
    }
  }
  // Takes the last 0 to 15 samples, or the whole buffer on a big-endian host.
  for (; i < samples; ++i) out[i] = static_cast<float>(loadPcm16(in + 2 * i)) * 0x1p-15f;
}

}  // namespace

void samplesToFloat(const SampleFormat& from, const uint8_t* in, float* out, int64_t samples) {
  if (from.encoding == SampleEncoding::Int && from.bits == 16) {
    pcm16ToFloats(in, out, samples);
    return;
  }
  const int inBytes = from.bytes();
  for (int64_t i = 0; i < samples; ++i) out[i] = static_cast<float>(loadSampleValue(from, in + i * inBytes));
}

}  // namespace quellix
