#pragma once
// The chain's delay in frames, as the render primes it away: Pop's 2048
// frames while Pop is on, Noise Reduction's 1024 while it is on. To be
// replaced by the Processor's own count where it has one.

#include <cstdint>

#include "engine/processor.h"

namespace quellix::lv2 {

inline int32_t chainLatencyFrames(const Processor& p) {
  int32_t pop = 0;
  int32_t noise = 0;
  p.GetPopOn(&pop);
  p.GetNoiseReductionOn(&noise);
  return (pop != 0 ? kPopLatency : 0) + (noise != 0 ? kNrLatency : 0);
}

}  // namespace quellix::lv2
