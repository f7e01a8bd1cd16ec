#pragma once
// The chunk identifiers of a WAVE file, shared by its reader and writer.

#include <cstdint>

#include "platform/little_endian.h"

namespace quellix {

inline constexpr uint32_t kWaveForm = fourCC("WAVE");  // form type of the RIFF chunk
inline constexpr uint32_t kFmtChunk = fourCC("fmt ");
inline constexpr uint32_t kFactChunk = fourCC("fact");
inline constexpr uint32_t kDataChunk = fourCC("data");

}  // namespace quellix
