#pragma once
// COM-style result codes of the Processor's operations.

#include <cstdint>

namespace quellix {

inline constexpr int32_t S_OK = 0;
// A null pointer was passed where a record was expected.
inline constexpr int32_t E_POINTER = static_cast<int32_t>(0x80004003u);
// A stream format that the engine cannot process (SetFormat).
inline constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);

}  // namespace quellix
