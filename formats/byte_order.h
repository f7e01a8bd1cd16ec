#pragma once
// Little-endian sample and field access, byte by byte, so the host's byte
// order and alignment never matter. 24-bit samples are three bytes, low first.

#include <cstdint>
#include <cstring>

namespace quellix {

inline uint16_t formatLoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t formatLoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t formatLoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(formatLoadLe32(p)) | (static_cast<uint64_t>(formatLoadLe32(p + 4)) << 32);
}
inline void formatStoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void formatStoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void formatStoreLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A four-character chunk identifier as the 32-bit value of its bytes in file
// order ("RIFF" is stored as 'R','I','F','F').
constexpr uint32_t chunkId(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24);
}

// Signed 24-bit sample, sign-extended.
inline int32_t loadPcm24(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16);
  return static_cast<int32_t>(u << 8) >> 8;
}
inline void storePcm24(uint8_t* p, int32_t s) {
  const auto u = static_cast<uint32_t>(s);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
}
inline int32_t loadPcm32(const uint8_t* p) { return static_cast<int32_t>(formatLoadLe32(p)); }
inline void storePcm32(uint8_t* p, int32_t s) { formatStoreLe32(p, static_cast<uint32_t>(s)); }

inline float loadFloat32(const uint8_t* p) {
  const uint32_t u = formatLoadLe32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
inline void storeFloat32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  formatStoreLe32(p, u);
}
inline double loadFloat64(const uint8_t* p) {
  const uint64_t u = formatLoadLe64(p);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
inline void storeFloat64(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  formatStoreLe64(p, u);
}

}  // namespace quellix
