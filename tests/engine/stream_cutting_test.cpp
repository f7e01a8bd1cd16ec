// With every module on, the output bytes do not depend on how the stream is
// cut into Process calls.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::makeProcessor;
using test::Noise;
using test::StreamFormat;

// Two seconds of tones with hiss, 50 Hz hum, 20 Hz rumble and a click
// every 0.2 s, alternating between the channels.
std::vector<float> dirtyRecording(int channels) {
  const int frames = 2 * test::kRate;
  Noise noise(31);
  std::vector<float> x(static_cast<size_t>(frames) * channels);
  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / test::kRate;
    for (int c = 0; c < channels; ++c) {
      // The first tone is 440 Hz on channel 0 and 550 Hz on channel 1, so mixed-up channels would
      // change the output.
      double v = 0.2 * std::sin(2 * M_PI * (440 + 110 * c) * t) +
                 0.1 * std::sin(2 * M_PI * 1234 * t + c) + 0.05 * std::sin(2 * M_PI * 50 * t) +
                 0.08 * std::sin(2 * M_PI * 20 * t) + 0.01 * noise.next();
      // 8820 frames are 0.2 s, which makes ten clicks: the first at frame 4000 on channel 0, the
      // next at 12820 on channel 1 if there is one. Clicks 0, 3, 6 and 9 are negative. The click
      // replaces the sample, so it does not add to the tones.
      if (n % 8820 == 4000 && (n / 8820) % channels == c) v = (n / 8820) % 3 ? 0.95 : -0.95;
      x[static_cast<size_t>(n) * channels + c] = static_cast<float>(v);
    }
  }
  return x;
}

// Every run gets a fresh processor, so no filter or repair state from one way of cutting reaches
// the next.
std::unique_ptr<Processor> everyModuleOn(const StreamFormat& f) {
  auto p = makeProcessor(f.channels, f.bits);
  p->SetPopOn(1);
  p->SetNoiseReductionOn(1);
  p->SetThreshold(54);
  p->SetAttenuation(30);
  p->SetFiltersOn(1);
  p->SetHum50On(1);
  p->SetRumbleOn(1);
  return p;
}

// Processes `in` in calls whose sizes, in frames, cycle through `frames`.
std::vector<uint8_t> processCut(const StreamFormat& f, const std::vector<uint8_t>& in,
                                const std::vector<int>& frames, bool inPlace) {
  auto p = everyModuleOn(f);
  const size_t frameBytes = static_cast<size_t>(f.channels) * (f.bits / 8);
  // ProcessBuffer overwrites its input, so for in-place runs the output starts as a copy of the
  // input.
  std::vector<uint8_t> out = inPlace ? in : std::vector<uint8_t>(in.size());
  // ProcessBuffer takes no processor argument and works on this global. It has to be cleared again
  // before p is destroyed at the end of the function.
  gProcessor = p.get();
  size_t at = 0;
  for (size_t i = 0; at < in.size(); ++i) {
    // Calls always end on a frame border, and the last one takes what is left. Stereo16 has 352800
    // bytes, so 512 frames, or 2048 bytes, give 172 full calls and one of 544 bytes.
    const size_t n = std::min(frames[i % frames.size()] * frameBytes, in.size() - at);
    if (inPlace) ProcessBuffer(out.data() + at, static_cast<int32_t>(n));
    else p->Process(in.data() + at, static_cast<int32_t>(n), out.data() + at);
    at += n;
  }
  gProcessor = nullptr;
  for (int c = 0; c < f.channels; ++c) {  // repairs took place
    EXPECT_NE(p->pops.popChannel[c].popCoefficients[0], 0.0f) << "channel " << c;
  }
  return out;
}

class StreamCutting : public ::testing::TestWithParam<StreamFormat> {};

TEST_P(StreamCutting, EveryWayOfCuttingTheStreamGivesTheSameBytes) {
  const StreamFormat f = GetParam();
  const std::vector<float> x = dirtyRecording(f.channels);
  const std::vector<uint8_t> in = f.bits == 16 ? test::toPcm16Bytes(x) : test::toPcm8Bytes(x);
  const int frameBytes = f.channels * (f.bits / 8);
  const int whole = static_cast<int>(in.size()) / frameBytes;

  const std::vector<uint8_t> reference = processCut(f, in, {whole}, false);
  // If the chain passed its input through, every cut would agree trivially, so the comparison is
  // only worth making when the output differs.
  ASSERT_NE(reference, in);

  struct Cut {
    const char* name;
    std::vector<int> frames;
    bool inPlace;
  };
  // The byte sizes are turned into frames: 1024 bytes are 256 frames of Stereo16 but 1024 frames
  // of Mono8.
  const Cut cuts[] = {
      {"one frame at a time", {1}, false},
      {"512 frames", {512}, false},
      {"odd sizes", {1, 7, 333, 1001, 2, 512, 4095, 3}, false},
      {"1024-byte playback buffers in place", {1024 / frameBytes}, true},
      {"4096-byte render blocks", {4096 / frameBytes}, false},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::vector<uint8_t> out = processCut(f, in, cut.frames, cut.inPlace);
    // Finds the first mismatch, or out.size() if there is none, so a failure prints a position and
    // not two whole streams. Both vectors have the input's size, so one index serves for both.
    size_t first = 0;
    while (first < out.size() && out[first] == reference[first]) ++first;
    EXPECT_EQ(first, out.size()) << "first differing byte " << first << " of " << out.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamCutting,
                         ::testing::Values(StreamFormat{"Stereo16", 2, 16},
                                           StreamFormat{"Mono8", 1, 8}),
                         [](const ::testing::TestParamInfo<StreamFormat>& info) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace quellix
