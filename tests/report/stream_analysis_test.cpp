// The figures of one stream: tone levels from the average spectrum, peak,
// RMS, the noise floor of the quietest stretches, and a silent stream.

#include "report/stream_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quellix::report {
namespace {

std::vector<float> tone(int rate, int channels, double seconds, double frequency, double amplitude) {
  const auto frames = static_cast<int64_t>(rate * seconds);
  std::vector<float> s(static_cast<size_t>(frames * channels));
  const double w = 2.0 * std::acos(-1.0) * frequency / rate;
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(f * channels + c)] = static_cast<float>(amplitude * std::sin(w * f));
  }
  return s;
}

StreamFigures analyse(const std::vector<float>& s, int rate, int channels) {
  StreamAnalysisPtr a = makeStreamAnalysis(rate, channels, static_cast<int64_t>(s.size()) / channels);
  // Odd block sizes: the figures do not depend on how the stream is cut.
  for (size_t i = 0; i < s.size();) {
    const size_t frames = std::min<size_t>(997, (s.size() - i) / channels);
    addFrames(*a, s.data() + i, static_cast<int64_t>(frames));
    i += frames * channels;
  }
  return finishStreamAnalysis(*a);
}

struct ToneCase {
  int rate;
  int channels;
  double frequency;  // on a bin, between bins, near the top
  double dbfs;
};

class ToneLevel : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneLevel, ReadsWithinATenthOfADecibel) {
  const ToneCase c = GetParam();
  const StreamFigures f = analyse(tone(c.rate, c.channels, 3.0, c.frequency, std::pow(10.0, c.dbfs / 20.0)), c.rate, c.channels);
  EXPECT_NEAR(toneLevelDbfs(f, c.frequency), c.dbfs, 0.1);
  EXPECT_NEAR(f.peakDbfs, c.dbfs, 0.01);
  EXPECT_NEAR(f.rmsDbfs, c.dbfs - 3.01, 0.05);
  EXPECT_LT(toneLevelDbfs(f, c.frequency * 2.0), c.dbfs - 40.0);  // only the window's leakage an octave up
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneLevel,
                         testing::Values(ToneCase{44100, 2, 50.0, -40.0}, ToneCase{44100, 1, 153.7, -12.0},
                                         ToneCase{48000, 2, 60.0, -6.0}, ToneCase{48000, 1, 997.0, -55.0},
                                         ToneCase{8000, 1, 1000.0, -20.0}, ToneCase{192000, 2, 180.0, -30.0}));

TEST(StreamAnalysis, TheNoiseFloorIsTheQuietestStretchesNotTheAverage) {
  const int rate = 44100;
  std::vector<float> s = tone(rate, 1, 10.0, 440.0, 0.5);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.001f);  // -60 dBFS RMS
  for (size_t i = static_cast<size_t>(rate * 4); i < static_cast<size_t>(rate * 6); ++i) s[i] = noise(random);
  const StreamFigures f = analyse(s, rate, 1);
  EXPECT_NEAR(f.noiseFloorDbfs, -60.0, 1.0);
  EXPECT_GT(f.rmsDbfs, -10.0);
}

TEST(StreamAnalysis, DigitalSilenceHasNoLevelsAndNoNoiseFloor) {
  const StreamFigures f = analyse(std::vector<float>(44100 * 2, 0.0f), 44100, 2);
  EXPECT_LE(f.peakDbfs, -299.0);
  EXPECT_LE(f.noiseFloorDbfs, -299.0);
  EXPECT_LE(f.loudnessLufs, -299.0);
  EXPECT_EQ(f.frames, 44100);
}

TEST(StreamAnalysis, AStreamShorterThanOneSpectrumStillHasPictures) {
  const StreamFigures f = analyse(tone(44100, 2, 0.05, 1000.0, 0.5), 44100, 2);
  ASSERT_EQ(f.spectrogramDb.size(), static_cast<size_t>(kPictureColumns) * kSpectrogramBands);
  EXPECT_GT(f.outline.high[0], 0.1f);
}

TEST(StreamAnalysis, ALongStreamReadsItsToneFromOneFramePerColumn) {
  // 720 columns of 8192-frame spectra cover 5.9 M frames: this stream's
  // frames are sampled, one in each column, not all transformed.
  const int rate = 8000;
  const StreamFigures f = analyse(tone(rate, 1, 800.0, 440.0, 0.1), rate, 1);
  EXPECT_NEAR(toneLevelDbfs(f, 440.0), -20.0, 0.1);
  EXPECT_LT(toneLevelDbfs(f, 880.0), -60.0);
  EXPECT_NEAR(f.rmsDbfs, -23.01, 0.05);
}

TEST(StreamAnalysis, TheSpectrogramPlacesATonesStartInItsColumn) {
  const int rate = 8000;
  std::vector<float> s = tone(rate, 1, 20.0, 1000.0, 0.5);
  std::fill(s.begin(), s.begin() + rate * 10, 0.0f);  // silent first half
  const StreamFigures f = analyse(s, rate, 1);
  int band = 0;
  while (band + 1 < kSpectrogramBands && bandFrequency(band + 1, rate) <= 1000.0) ++band;
  const auto at = [&](int column) { return f.spectrogramDb[static_cast<size_t>(column) * kSpectrogramBands + band]; };
  // A column is 222 frames here, a spectrogram frame 2048: it reaches 4.6
  // columns each side of its own.
  EXPECT_LT(at(kPictureColumns / 2 - 6), -200.0f);
  EXPECT_GT(at(kPictureColumns / 2 + 5), -20.0f);
  EXPECT_GT(at(kPictureColumns - 1), -20.0f);
  EXPECT_LT(f.outline.high[kPictureColumns / 2 - 2], 1e-6f);
  EXPECT_GT(f.outline.high[kPictureColumns / 2 + 1], 0.49f);
}

}  // namespace
}  // namespace quellix::report
