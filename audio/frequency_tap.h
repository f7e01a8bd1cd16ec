#pragma once
// What the spectrum window looks at: the samples of the stream before and
// after the Processor, copied by the thread that processes into two fixed
// rings of floats (the mean of the channels) that the GUI thread reads.
// The copying side never allocates, locks or waits; a reader that asks for
// more than the ring holds gets what it holds. Each sample is an atomic
// word, so a reader overtaken by the writer sees newer samples, never torn
// ones.
//
// Thread safety: one writer (the thread that processes; streams run one at
// a time) and any number of readers.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/sample_format.h"

namespace quellix {

inline constexpr int kTapFrames = 32768;  // frames each ring holds, a power of two

enum class TapSide { Input, Output };

struct SpectrumTap {
  std::atomic<int32_t> enabled{0};     // written by the GUI: the window is open; nothing is copied otherwise
  std::atomic<float> input[kTapFrames] = {};   // before the chain, slot = frame % kTapFrames
  std::atomic<float> output[kTapFrames] = {};  // after it
  std::atomic<uint64_t> inputFrames{0};   // frames ever written to each ring
  std::atomic<uint64_t> outputFrames{0};
  std::atomic<int32_t> sampleRate{0};     // of the latest block
  std::atomic<int64_t> streamFrame{0};    // the Processor's frames since its Reset, after the latest block
};

// Writer: `count` bytes of interleaved samples of `format` and `channels`,
// whole frames only; does nothing while the tap is not enabled.
void tapBlock(SpectrumTap& tap, TapSide side, const uint8_t* bytes, int32_t count, const SampleFormat& format,
              int channels, int32_t sampleRate);

// Reader: the latest `frames` frames of a side, ending `behind` frames
// before its newest, oldest first, into `out`. Returns the frames copied
// (fewer when the ring holds fewer).
size_t readTap(const SpectrumTap& tap, TapSide side, uint64_t behind, float* out, size_t frames);

}  // namespace quellix
