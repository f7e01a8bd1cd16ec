// A stream analysed through the pipeline, its producer writing into the
// ring's blocks in odd-sized pieces and going round the ring several
// times, gives the figures of the same stream analysed directly.

#include "report/stream_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace quellix::report {
namespace {

TEST(StreamPipeline, GivesTheFiguresOfTheDirectAnalysis) {
  const int rate = 44100;
  const int channels = 2;
  const int64_t frames = kPipelineBlockFrames * kPipelineBlocks * 2 + 12345;  // round the ring twice, a partial block last
  std::vector<float> s(static_cast<size_t>(frames * channels));
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  for (int64_t f = 0; f < frames; ++f) {
    const float v = 0.3f * static_cast<float>(std::sin(2.0 * std::acos(-1.0) * 220.0 * f / rate));
    s[static_cast<size_t>(2 * f)] = v + noise(random);
    s[static_cast<size_t>(2 * f + 1)] = -v + noise(random);
  }
  StreamAnalysisPtr direct = makeStreamAnalysis(rate, channels, frames);
  addFrames(*direct, s.data(), frames);
  const StreamFigures want = finishStreamAnalysis(*direct);

  StreamPipeline pipeline(rate, channels, frames);
  for (int64_t at = 0, piece = 1; at < frames; piece = piece * 7 % 100003) {
    int64_t room = 0;
    float* to = pipeline.space(&room);
    const int64_t n = std::min({room, piece, frames - at});
    std::copy(s.begin() + at * channels, s.begin() + (at + n) * channels, to);
    pipeline.advance(n);
    at += n;
  }
  const StreamFigures got = pipeline.finish();
  EXPECT_EQ(got.frames, frames);
  EXPECT_EQ(got.peakDbfs, want.peakDbfs);
  EXPECT_NEAR(got.rmsDbfs, want.rmsDbfs, 1e-9);  // sums grouped by the pieces
  EXPECT_NEAR(got.loudnessLufs, want.loudnessLufs, 1e-9);
  EXPECT_NEAR(got.noiseFloorDbfs, want.noiseFloorDbfs, 1e-9);
  EXPECT_EQ(got.spectrumDb, want.spectrumDb);
  EXPECT_EQ(got.spectrogramDb, want.spectrogramDb);
  EXPECT_GT(got.loudnessLufs, -30.0);
}

}  // namespace
}  // namespace quellix::report
