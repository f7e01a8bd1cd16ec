#pragma once
// Samples of a stream's format rewritten in a device's, a piece at a time in
// a buffer made at construction, so nothing is allocated while streaming:
// what the PortAudio back end plays when the device does not take the
// stream's own format. The conversion is formats/'s (convertSamples), without
// dither.
//
// Thread safety: one thread at a time (the device thread that writes).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/convert.h"
#include "formats/sample_format.h"
#include "platform/wave_device.h"

namespace quellix {

class SampleConverter {
 public:
  SampleConverter(const SampleFormat& from, const SampleFormat& to, uint16_t channels)
      : from_(from), to_(to), channels_(channels) {
    if (!(from == to)) buffer_.resize(static_cast<size_t>(kFrames) * channels * to.bytes());
  }
  bool needed() const { return !buffer_.empty(); }
  uint16_t deviceFrameBytes() const { return static_cast<uint16_t>(channels_ * to_.bytes()); }
  uint16_t streamFrameBytes() const { return static_cast<uint16_t>(channels_ * from_.bytes()); }

  // Passes `bytes` of whole stream frames to `put` in the device's format.
  template <typename Put>
  int convert(const uint8_t* data, uint32_t bytes, Put put) {
    uint32_t frames = bytes / streamFrameBytes();
    while (frames > 0) {
      const uint32_t n = std::min(frames, kFrames);
      convertSamples(from_, data, to_, buffer_.data(), int64_t{n} * channels_, nullptr);
      if (const int r = put(buffer_.data(), n * deviceFrameBytes())) return r;
      data += n * streamFrameBytes();
      frames -= n;
    }
    return DEVICE_OK;
  }

 private:
  static constexpr uint32_t kFrames = 1024;  // frames converted at a time
  const SampleFormat from_, to_;
  const uint16_t channels_;
  std::vector<uint8_t> buffer_;  // kFrames frames in the device's format; empty when none is needed
};

}  // namespace quellix
