/*
 * Crossfades the processed sound with a delayed copy of the input kept in a ring; reset sets the
 * gain, which mixing then moves by the prepared step.
 */
#include "lv2/bypass.h"

#include <algorithm>
#include <cstring>

namespace quellix::lv2 {

void prepareBypass(BypassState& s, int32_t sampleRate) {
  const double frames = std::max(1.0, sampleRate * kBypassFadeSeconds);
  s.fadeStep = static_cast<float>(1.0 / frames);
}

void resetBypass(BypassState& s, bool in) {
  std::memset(s.dry, 0, sizeof s.dry);
  s.writePos = 0;
  s.wetGain = in ? 1.0f : 0.0f;
}

void mixBypass(BypassState& s, const float* const in[2], const float* const wet[2], float* const out[2],
               int channels, int32_t frames, int32_t latency, bool inSwitch) {
  constexpr int32_t mask = kDryDelayFrames - 1;
  const float target = inSwitch ? 1.0f : 0.0f;
  for (int32_t f = 0; f < frames; ++f) {
    // The mask also wraps negative positions: writePos 0 with latency 1024 reads slot 31744.
    const int32_t readPos = (s.writePos - latency) & mask;
    const float g = s.wetGain;
    for (int c = 0; c < channels; ++c) {
      // Stored before the ring is read, so latency 0 yields this very frame.
      s.dry[c][s.writePos] = in[c][f];
      const float dry = s.dry[c][readPos];
      const float w = wet[c][f];
      out[c][f] = g == 1.0f ? w : g == 0.0f ? dry : g * w + (1.0f - g) * dry;
    }
    s.writePos = (s.writePos + 1) & mask;
    // The clamp lands exactly on target, which the equality tests above rely on.
    if (g < target) s.wetGain = std::min(target, g + s.fadeStep);
    if (g > target) s.wetGain = std::max(target, g - s.fadeStep);
  }
}

}  // namespace quellix::lv2
