/*
 * Synthesises the test signal one frame at a time and streams it to a WAVE file in blocks, so
 * memory use stays the same for any length. Each sine comes from its own rotating phasor, the hiss
 * from an integer generator with a fixed seed, and both carry their state from block to block. The
 * header goes out first, then the blocks, and finishWave closes the file with the final frame
 * count.
 */
#include "bench/test_wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/pcm.h"
#include "engine/wave_format.h"
#include "formats/convert.h"

namespace quellix::bench {

namespace {

constexpr int32_t kBlockFrames = 4096;
constexpr int32_t kClickSpacing = 13230;  // frames between clicks: 0.3 s

// A sine by rotating a unit phasor each sample: much cheaper than std::sin
// for the hundred million samples of a long file. Renormalised once per
// block so the amplitude cannot drift.
struct Oscillator {
  double re = 1.0, im = 0.0;  // the phasor; im is the output
  double stepRe = 1.0, stepIm = 0.0;

  explicit Oscillator(double hz) {
    const double w = 2.0 * M_PI * hz / kTestWaveRate;
    stepRe = std::cos(w);
    stepIm = std::sin(w);
  }
  // Multiplies the phasor by the step as complex numbers; r holds the new real part because im
  // still needs the old one.
  double next() {
    const double r = re * stepRe - im * stepIm;
    im = re * stepIm + im * stepRe;
    re = r;
    return im;
  }
  void renormalise() {
    const double m = std::sqrt(re * re + im * im);
    re /= m;
    im /= m;
  }
};

struct Partial {
  Oscillator osc;
  double left, right;  // amplitude in each channel
};

std::string describe(const std::string& what, const std::string& path, int systemError) {
  std::string text = what + " " + path;
  if (systemError) text += ": " + std::string(std::strerror(systemError));
  return text;
}

}  // namespace

uint32_t testWaveFrames(double seconds) {
  return static_cast<uint32_t>(std::llround(seconds * kTestWaveRate));
}

std::string writeTestWave(const std::string& path, double seconds) {
  // Written as a negation so that NaN is refused too. The limit of 4.0e9 data bytes fits in 32
  // bits and is about 22675 s at 176400 bytes per second.
  if (!(seconds >= 0.0) || seconds * kTestWaveRate * kTestWaveChannels * 2 > 4.0e9) {
    return "the length must be between 0 and about 6 hours";
  }
  const WaveFormat format = makePcmFormat(kTestWaveRate, kTestWaveChannels, kTestWaveBits);
  WaveWriter writer;
  if (createWave(writer, path, format) != 0) {
    const int e = writer.systemError ? writer.systemError
                                     : (writer.file ? writer.file->systemError() : 0);
    finishWave(writer, 0);
    return describe("cannot create", path, e);
  }
  beginWaveData(writer);

  // An A minor chord with its octave, and the mains and turntable faults.
  Partial partials[] = {
      {Oscillator(220.00), 0.16, 0.10},
      {Oscillator(261.63), 0.08, 0.12},
      {Oscillator(329.63), 0.10, 0.07},
      {Oscillator(440.00), 0.05, 0.06},
      {Oscillator(50.0), 0.02, 0.02},
      {Oscillator(15.0), 0.03, 0.03},
  };
  // The swell applies to the first four partials only, so the chord must stay ahead of the hum and
  // rumble in the array.
  constexpr int kChordPartials = 4;
  Oscillator swell(0.25);  // the chord swells and fades every 4 s
  uint32_t noise = 12345;
  auto hiss = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits scale to 0..1, giving hiss within ±0.01.
    return (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
  };

  const uint32_t frames = testWaveFrames(seconds);
  std::vector<uint8_t> block(static_cast<size_t>(kBlockFrames) * format.blockAlign);
  uint32_t done = 0;
  while (done < frames) {
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(kBlockFrames, frames - done));
    for (int32_t i = 0; i < n; ++i) {
      // Ranges from 0.5 to 1.0. With every partial at its peak plus hiss and a click, left reaches
      // about 0.90 and right 0.81, below 1.0.
      const double level = 0.75 + 0.25 * swell.next();
      double l = 0.0, r = 0.0;
      for (int k = 0; k < static_cast<int>(std::size(partials)); ++k) {
        const double v = partials[k].osc.next();
        const double gain = k < kChordPartials ? level : 1.0;
        l += gain * partials[k].left * v;
        r += gain * partials[k].right * v;
      }
      l += hiss();
      r += hiss();
      // Counts from the start of the file, not the block: clicks one frame long fall on frames 0,
      // 13230, 26460.
      if ((done + static_cast<uint32_t>(i)) % kClickSpacing == 0) {
        l += 0.45;
        r += 0.4;
      }
      uint8_t* out = &block[static_cast<size_t>(i) * format.blockAlign];
      storePcm16(out, pcm16OfValue(l));
      storePcm16(out + 2, pcm16OfValue(r));
    }
    for (Partial& p : partials) p.osc.renormalise();
    swell.renormalise();
    const int32_t bytes = n * format.blockAlign;
    if (writeWave(writer, block.data(), bytes) != bytes) {
      // Read before finishWave, which is handed the same writer.
      const int e = writer.systemError;
      finishWave(writer, 0);
      return describe("cannot write", path, e);
    }
    done += static_cast<uint32_t>(n);
  }
  if (finishWave(writer, frames) != 0) return describe("cannot finish", path, writer.systemError);
  return {};
}

}  // namespace quellix::bench
