/*
 * Mixes each processed block down to one channel in a ring and lets a reader copy out a recent
 * stretch of it. The two sides share only the ring's slots and a frame counter that never wraps
 * back to the ring's start; the writer advances it after filling the slots, and the reader loads
 * it before touching them.
 */
#include "audio/frequency_tap.h"

#include <algorithm>

#include "formats/convert.h"

namespace quellix {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
// Replaces the modulo because the ring size is a power of two: frame 32770 lands in slot 2.
constexpr uint64_t kMask = kTapFrames - 1;
constexpr int32_t kTapChunkSamples = 1024;  // samples converted at a time
}

void tapBlock(SpectrumTap& tap, TapSide side, const uint8_t* bytes, int32_t count, const SampleFormat& format,
              int channels, int32_t sampleRate) {
  const int bytesPerSample = format.bytes();
  if (tap.enabled.load(kRelaxed) == 0 || channels <= 0 || bytesPerSample <= 0) return;
  std::atomic<float>* ring = side == TapSide::Input ? tap.input : tap.output;
  std::atomic<uint64_t>& written = side == TapSide::Input ? tap.inputFrames : tap.outputFrames;
  const int32_t frameBytes = bytesPerSample * channels;
  const int32_t frames = count > 0 ? count / frameBytes : 0;
  // Converted a piece at a time into a buffer on the stack (no allocation).
  float chunk[kTapChunkSamples];
  const int32_t chunkFrames = kTapChunkSamples / channels;
  // With more than 1024 channels not even one frame fits the buffer, and the loop below would
  // never advance.
  if (chunkFrames == 0) return;
  uint64_t at = written.load(kRelaxed);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(chunkFrames, frames - done);
    samplesToFloat(format, bytes + static_cast<size_t>(done) * frameBytes, chunk, static_cast<int64_t>(n) * channels);
    for (int32_t f = 0; f < n; ++f, ++at) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += chunk[f * channels + c];
      ring[at & kMask].store(sum / static_cast<float>(channels), kRelaxed);
    }
    done += n;
  }
  tap.sampleRate.store(sampleRate, kRelaxed);
  // The release store comes last and pairs with the acquire load in readTap: a reader that sees
  // this count also sees the samples and the rate stored before it.
  written.store(at, std::memory_order_release);
}

size_t readTap(const SpectrumTap& tap, TapSide side, uint64_t behind, float* out, size_t frames) {
  const std::atomic<float>* ring = side == TapSide::Input ? tap.input : tap.output;
  const uint64_t newest = (side == TapSide::Input ? tap.inputFrames : tap.outputFrames).load(std::memory_order_acquire);
  if (newest <= behind) return 0;
  const uint64_t end = newest - behind;
  // The writer may be filling the slots after `newest`: a quarter of the
  // ring is left as room for it.
  constexpr uint64_t kHeld = kTapFrames * 3 / 4;
  // With newest 40000 the oldest frame offered is 40000 - 24576 = 15424. Asking for 8192 frames
  // 1000 behind then copies frames 30808 to 38999.
  const uint64_t oldest = newest > kHeld ? newest - kHeld : 0;
  if (end <= oldest) return 0;
  const uint64_t n = frames < end - oldest ? frames : end - oldest;
  const uint64_t start = end - n;
  for (uint64_t i = 0; i < n; ++i) out[i] = ring[(start + i) & kMask].load(kRelaxed);
  return static_cast<size_t>(n);
}

}  // namespace quellix
