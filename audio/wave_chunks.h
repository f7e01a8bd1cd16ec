#pragma once
// The chunk identifiers of a WAVE file, shared by its reader and writer.

#include <cstdint>

#include "formats/wave_layout.h"

namespace quellix {

inline constexpr uint32_t kWaveForm = kWaveId;  // form type of the RIFF chunk
inline constexpr uint32_t kFmtChunk = kFmtId;
inline constexpr uint32_t kFactChunk = kFactId;
inline constexpr uint32_t kDataChunk = kDataId;

}  // namespace quellix
