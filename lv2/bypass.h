#pragma once
// The In/Out switch of a plug-in: Out gives the host's input unchanged,
// delayed by the chain's current latency so that it stays where the host's
// compensation expects it, and the switch fades between the two over about
// 10 ms so that it does not click. Fully In, the output is the processed
// sound bit for bit; fully Out, the delayed input bit for bit.
//
// A state record and its functions; no allocation. Thread safety: one
// thread at a time (the host's audio thread, or its set-up thread).

#include <cstdint>

#include "lv2/ports.h"

namespace quellix::lv2 {

// A power of two above the largest latency, so the ring index wraps by mask.
inline constexpr int32_t kDryDelayFrames = 32768;
static_assert(kDryDelayFrames > kMaxChainLatency && (kDryDelayFrames & (kDryDelayFrames - 1)) == 0);
inline constexpr double kBypassFadeSeconds = 0.01;

struct BypassState {
  float dry[2][kDryDelayFrames] = {};  // the input's last frames per channel, a ring
  int32_t writePos = 0;                // where the next input frame goes
  float wetGain = 1.0f;                // 1 = In (processed), 0 = Out (input); fades between
  float fadeStep = 1.0f;               // wetGain's change per frame while fading
};

// Sets the fade for `sampleRate` frames per second.
void prepareBypass(BypassState& state, int32_t sampleRate);
// Clears the delayed input and stands the switch at In or Out, unfaded.
void resetBypass(BypassState& state, bool in);

// For each frame: stores the input, then writes the mix of the processed
// frame `wet` and the input `latency` frames back, moving the gain towards
// In or Out. `out` may be `in` (the host's in-place buffers) or `wet`.
void mixBypass(BypassState& state, const float* const in[2], const float* const wet[2], float* const out[2],
               int channels, int32_t frames, int32_t latency, bool inSwitch);

}  // namespace quellix::lv2
