/*
 * Renders the demo signal with synthesiseDemo and checks what it is made of by measurement. The
 * hum, rumble and hiss tests isolate a part by subtracting a rendering without it from the full
 * one, which works only while switching one part off leaves the samples of the others as they
 * were. Levels come from rmsDb, frequency content from Spectrum and clicks from the steps between
 * neighbouring samples. The last tests write the rendering to a wave file, read it back through
 * WaveReader, and try a folder that does not exist.
 */
#include "demo/demo_signal.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "engine/pcm.h"
#include "tests/audio/file_test_support.h"

namespace quellix::demo {
namespace {

using Samples = std::vector<int16_t>;
using Signal = std::vector<double>;

// The pointer to member selects the switch to clear. The rest keeps its defaults, the seed
// included, so a rendering pairs sample by sample with the default one.
DemoParams without(bool DemoParams::*part) {
  DemoParams p;
  p.*part = false;
  return p;
}

// One channel (0 left, 1 right) at full scale 1.0.
Signal channel(const Samples& s, int c) {
  Signal x(s.size() / 2);
  // Samples are interleaved, so frame i of channel c is at 2 * i + c. Dividing by 32768 maps
  // -32768 to exactly -1.0 and 16384 to 0.5.
  for (size_t i = 0; i < x.size(); ++i) x[i] = s[2 * i + c] / 32768.0;
  return x;
}

// What one part adds: the rendering with it less the rendering without it.
Signal difference(const Samples& with, const Samples& without, int c) {
  // Both renderings must have the same length, as the loop indexes b by the size of a.
  Signal a = channel(with, c);
  const Signal b = channel(without, c);
  for (size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

// Ten times the log of the mean square equals twenty times the log of the RMS: a full-scale sine
// has mean square 0.5 and gives -3 dB. Pure silence gives minus infinity, and an empty signal NaN.
double rmsDb(const Signal& x) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return 10.0 * std::log10(sum / static_cast<double>(x.size()));
}

// The power spectrum of a whole signal in one transform: 20 s give bins of
// 0.05 Hz, so a steady tone lands in one bin and the music's notes, which
// come and go, spread thinly over many.
struct Spectrum {
  double binHz;
  std::vector<double> power;  // |X_k|^2, k = 0 .. N/2

  explicit Spectrum(const Signal& x) : binHz(static_cast<double>(kDemoRate) / x.size()) {
    const int n = static_cast<int>(x.size());
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * x.size()));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (x.size() / 2 + 1)));
    // The plan is made before the input is filled, because FFTW planners other than FFTW_ESTIMATE
    // overwrite the arrays. The transform is not normalised, so power grows with the length, and
    // only spectra of equal length can be compared.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(x[i]);
    fftwf_execute(plan);
    power.resize(x.size() / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k) {
      power[k] = static_cast<double>(out[k][0]) * out[k][0] + static_cast<double>(out[k][1]) * out[k][1];
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
  }
  // Takes the nearest bin, capped at the last: with bins of 0.05 Hz, 50 Hz is bin 1000. hz must
  // not be negative, as the cast to size_t would make it huge and the cap would return the top
  // bin.
  size_t bin(double hz) const { return std::min(power.size() - 1, static_cast<size_t>(std::lround(hz / binHz))); }
  double at(double hz) const { return power[bin(hz)]; }
  // Total power of the bins in [lo, hi).
  double band(double lo, double hi) const {
    double sum = 0.0;
    for (size_t k = bin(lo); k < bin(hi); ++k) sum += power[k];
    return sum;
  }
  // The median bin within 2 to 8 Hz either side: the background a line stands on.
  double around(double hz) const {
    std::vector<double> v;
    for (size_t k = bin(hz - 8.0); k <= bin(hz + 8.0); ++k) {
      // Leaving out 2 Hz either side keeps the line and its leakage out of its own background: for
      // 50 Hz, 42 to 48 and 52 to 58 Hz remain. The signal must be long enough for some bin to
      // fall there, or the median has nothing to read.
      if (std::fabs(k * binHz - hz) >= 2.0) v.push_back(power[k]);
    }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
};

TEST(DemoSignal, HumIsA50HzLineWithHarmonicsEachWeakerThanTheLast) {
  const Samples full = synthesiseDemo({});
  const Spectrum spectrum(channel(full, 0));
  // Infinity lets the fundamental pass the comparison that every later harmonic must win against
  // its predecessor.
  double previous = INFINITY;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(testing::Message() << 50 * k << " Hz");
    const double line = spectrum.at(50.0 * k);
    EXPECT_GT(line, 100.0 * spectrum.around(50.0 * k));  // 20 dB above its surroundings
    EXPECT_LT(line, previous);
    previous = line;
  }
  EXPECT_NEAR(rmsDb(difference(full, synthesiseDemo(without(&DemoParams::hum)), 0)), -35.0, 1.0);
}

// The largest step between neighbouring samples of each frame's channels.
Signal jumps(const Samples& s) {
  // Frame 0 has no predecessor and stays 0. The differences are taken in int, so a swing from
  // -32768 to 32767 does not overflow.
  Signal j(s.size() / 2, 0.0);
  for (size_t i = 1; i < j.size(); ++i) {
    j[i] = std::max(std::abs(s[2 * i] - s[2 * i - 2]), std::abs(s[2 * i + 1] - s[2 * i - 1])) / 32768.0;
  }
  return j;
}

TEST(DemoSignal, ClicksAreJumpsFarAboveAnyInTheRestOfTheSignal) {
  const Signal clean = jumps(synthesiseDemo(without(&DemoParams::clicks)));
  const Signal full = jumps(synthesiseDemo({}));
  const double cleanMax = *std::max_element(clean.begin(), clean.end());

  // Jumps above three times the largest of the clean signal, those less
  // than 10 ms apart counted as one click.
  std::vector<double> clicks;
  size_t last = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i] <= 3.0 * cleanMax) continue;
    // At 44100 Hz, 441 frames are 10 ms. The gap is measured from the latest jump, not the first,
    // so a chain of close jumps stays one click however long it runs. The empty test comes first
    // because back() below needs an element, even when the first jump falls within the first 441
    // frames.
    if (clicks.empty() || i - last > 441) {
      clicks.push_back(full[i]);
    } else {
      clicks.back() = std::max(clicks.back(), full[i]);
    }
    last = i;
  }
  const double seconds = static_cast<double>(full.size()) / kDemoRate;
  // For 20 s this accepts 30 to 120 clicks.
  EXPECT_GE(clicks.size(), 1.5 * seconds);
  EXPECT_LE(clicks.size(), 6.0 * seconds);
  ASSERT_FALSE(clicks.empty());
  const auto [smallest, largest] = std::minmax_element(clicks.begin(), clicks.end());
  EXPECT_GT(*largest, 8.0 * cleanMax);
  EXPECT_GT(*largest, 2.0 * *smallest) << "clicks of various sizes";
}

TEST(DemoSignal, RumbleIsLowNoiseThatDominatesBelow30Hz) {
  const Samples full = synthesiseDemo({});
  const Samples noRumble = synthesiseDemo(without(&DemoParams::rumble));
  // Starting at 1 Hz leaves any DC offset out, and ending at 30 Hz leaves the 50 Hz hum out.
  EXPECT_GT(Spectrum(channel(full, 0)).band(1.0, 30.0), 10.0 * Spectrum(channel(noRumble, 0)).band(1.0, 30.0));
  for (int c = 0; c < 2; ++c) {
    const Spectrum rumble(difference(full, noRumble, c));
    EXPECT_GT(rumble.band(1.0, 30.0), 0.9 * rumble.band(0.0, kDemoRate / 2.0)) << "channel " << c;
  }
}

TEST(DemoSignal, HissIsWhiteNoiseAt45dBBelowFullScaleThatOwnsTheTopOctave) {
  const Samples full = synthesiseDemo({});
  const Samples noHiss = synthesiseDemo(without(&DemoParams::hiss));
  // Apart from the clicks, which are broadband too, the top octave is hiss.
  DemoParams noClicks = without(&DemoParams::clicks);
  const double withHiss = Spectrum(channel(synthesiseDemo(noClicks), 0)).band(10000.0, 22050.0);
  // Clicks stay off in both renderings, so the ratio compares hiss against no hiss alone.
  noClicks.hiss = false;
  EXPECT_GT(withHiss, 100.0 * Spectrum(channel(synthesiseDemo(noClicks), 0)).band(10000.0, 22050.0));
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c);
    const Signal hiss = difference(full, noHiss, c);
    EXPECT_NEAR(rmsDb(hiss), -45.0, 0.5);
    // White: the share above 10 kHz is the share of the bandwidth there.
    const Spectrum s(hiss);
    // The expected share is 12050 / 22050 = 0.546, so 0.516 to 0.576 passes.
    EXPECT_NEAR(s.band(10000.0, 22050.0) / s.band(0.0, 22050.0), 12050.0 / 22050.0, 0.03);
  }
}

TEST(DemoSignal, PeakStaysBelowFullScaleWithTheMusicWellAboveTheHiss) {
  const Samples full = synthesiseDemo({});
  int peak = 0;
  // Widening to int first lets -32768 count as 32768, which int16_t cannot hold.
  for (int16_t s : full) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 31000);  // -0.5 dBFS

  DemoParams musicOnly;
  musicOnly.hiss = musicOnly.clicks = musicOnly.hum = musicOnly.rumble = false;
  const Samples music = synthesiseDemo(musicOnly);
  for (int c = 0; c < 2; ++c) {
    const double db = rmsDb(channel(music, c));
    EXPECT_GT(db, -28.0) << "channel " << c;
    EXPECT_LT(db, -14.0) << "channel " << c;
  }
}

TEST(DemoSignal, TheSameSeedGivesTheSameSamplesAnotherSeedOthers) {
  DemoParams p;
  p.seconds = 3.0;
  const Samples first = synthesiseDemo(p);
  EXPECT_EQ(first.size(), 2u * 3 * kDemoRate);
  EXPECT_EQ(synthesiseDemo(p), first);
  p.seed += 1;
  EXPECT_NE(synthesiseDemo(p), first);
}

TEST(DemoSignal, WrittenFileIsA44kHzStereo16BitWaveOfTheSamples) {
  test::TempDir dir;
  DemoParams p;
  p.seconds = 1.5;
  const std::string path = dir.file("demo.wav");
  test::writeFile(path, test::Bytes(10, 0xAA));  // replaced, not appended to
  ASSERT_EQ(writeDemoWave(path, p), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"demo.wav"});

  WaveReader reader;
  ASSERT_EQ(openWave(path, reader), 0);
  EXPECT_EQ(reader.format->formatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(reader.format->channels, 2);
  EXPECT_EQ(reader.format->samplesPerSec, 44100u);
  EXPECT_EQ(reader.format->bitsPerSample, 16);
  EXPECT_EQ(reader.format->blockAlign, 4);
  EXPECT_EQ(reader.format->avgBytesPerSec, 176400u);
  ASSERT_EQ(seekWaveData(reader), 0);
  const Samples samples = synthesiseDemo(p);
  // Two bytes per sample: 1.5 s make 66150 frames, 132300 samples and 264600 bytes. The comparison
  // loop indexes the buffer by sample count, so a mismatch has to stop the test here.
  ASSERT_EQ(reader.data.size, 2 * samples.size());
  std::vector<uint8_t> bytes(reader.data.size);
  int32_t got = 0;
  ASSERT_EQ(readWave(reader, static_cast<int32_t>(bytes.size()), bytes.data(), &got), 0);
  ASSERT_EQ(got, static_cast<int32_t>(bytes.size()));
  closeWave(reader);
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(loadPcm16(&bytes[2 * i]), samples[i]) << "sample " << i;
  }
}

TEST(DemoSignal, WritingIntoAMissingFolderFailsAndNamesIt) {
  test::TempDir dir;
  DemoParams p;
  p.seconds = 0.1;
  const std::string error = writeDemoWave(dir.file("missing/demo.wav"), p);
  EXPECT_NE(error.find(dir.file("missing")), std::string::npos) << error;
  // The failed write must not create the folder or leave a file behind.
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace quellix::demo
