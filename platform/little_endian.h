#pragma once
// Little-endian fields of file formats, read and written byte by byte so the
// host's byte order and alignment never matter: the formats module's
// helpers under the names the platform layer uses.

#include <cstdint>

#include "formats/byte_order.h"

namespace quellix {

inline uint16_t loadLe16(const uint8_t* p) { return formatLoadLe16(p); }
inline uint32_t loadLe32(const uint8_t* p) { return formatLoadLe32(p); }
inline void storeLe16(uint8_t* p, uint16_t v) { formatStoreLe16(p, v); }
inline void storeLe32(uint8_t* p, uint32_t v) { formatStoreLe32(p, v); }

// A four-character chunk identifier as the 32-bit value of its bytes in file
// order ("RIFF" is stored as 'R','I','F','F').
constexpr uint32_t fourCC(const char (&id)[5]) { return chunkId(id); }

}  // namespace quellix
