#include "demo/demo_signal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "audio/wave_writer.h"
#include "engine/pcm.h"
#include "engine/wave_format.h"
#include "formats/convert.h"
#include "platform/buffered_file.h"
#include "platform/safe_replace.h"

namespace quellix::demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

double fromDb(double db) { return std::pow(10.0, db / 20.0); }

// A random stream: splitmix64 on a state derived from the seed and the
// stream's number, so each part of the signal has its own sequence.
class Random {
 public:
  Random(uint64_t seed, uint64_t stream) : state_(seed ^ (stream * 0xD1B54A32D192ED03ull)) {
    next();
  }
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Standard normal (Box-Muller; the second value of each pair is kept).
  double gaussian() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    const double u = 1.0 - uniform();  // (0, 1]: log is finite
    const double r = std::sqrt(-2.0 * std::log(u));
    const double a = 2.0 * kPi * uniform();
    spare_ = r * std::sin(a);
    haveSpare_ = true;
    return r * std::cos(a);
  }

 private:
  uint64_t state_;
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

enum Stream : uint64_t { kHissStream = 1, kClickStream, kHumStream, kRumbleStream };

struct Channels {
  std::vector<double> left, right;
  explicit Channels(uint32_t frames) : left(frames, 0.0), right(frames, 0.0) {}
};

// ---- The tune --------------------------------------------------------------

// How an instrument sounds: a linear attack, an exponential fall from 1 to
// the sustain level, a raised-cosine release after the note ends; harmonics
// k = 1..n at k^-rolloff; its place between the speakers.
struct Voice {
  double attack, decay, sustain, release;  // seconds, seconds, 0..1, seconds
  int harmonics;
  double rolloff;
  double left, right;  // gain in each channel
  double level;
};

constexpr Voice kPad{0.12, 0.6, 0.55, 0.5, 4, 1.6, 0.8, 0.8, 0.11};
constexpr Voice kLead{0.012, 0.25, 0.45, 0.18, 6, 1.6, 0.7, 1.0, 0.30};
constexpr Voice kBass{0.01, 0.35, 0.5, 0.12, 3, 1.0, 0.9, 0.9, 0.30};
constexpr Voice kTick{0.0006, 0.018, 0.0, 0.03, 2, 2.0, 1.0, 0.7, 0.10};

struct Note {
  double beat;   // start, in beats from the top
  double beats;  // length
  int key;       // MIDI key number (69 = A4 = 440 Hz)
  double velocity;
  const Voice* voice;
  double pan;  // -1 left .. +1 right, on top of the voice's own place
};

constexpr double kBeatSeconds = 0.59375;  // 32 beats, eight bars of 4/4, in 19 s
constexpr double kTuneStart = 0.25;

// Eight bars in C major: | C | Am | F | G | C | Am | Dm G | C |.
std::vector<Note> tune() {
  std::vector<Note> notes;
  struct Chord {
    double beat, beats;
    int keys[3];
    int bass;
  };
  const Chord chords[] = {
      {0, 4, {60, 64, 67}, 36},  {4, 4, {57, 60, 64}, 45},  {8, 4, {53, 57, 60}, 41},
      {12, 4, {55, 59, 62}, 43}, {16, 4, {60, 64, 67}, 36}, {20, 4, {57, 60, 64}, 45},
      {24, 2, {50, 53, 57}, 38}, {26, 2, {55, 59, 62}, 43}, {28, 4, {52, 55, 60}, 36},
  };
  for (const Chord& c : chords) {
    for (int i = 0; i < 3; ++i) notes.push_back({c.beat, c.beats, c.keys[i], 1.0, &kPad, (i - 1) * 0.5});
    if (c.beats == 4 && c.beat < 28) {
      notes.push_back({c.beat, 1.5, c.bass, 1.0, &kBass, 0.0});
      notes.push_back({c.beat + 2, 1.5, c.bass + 7, 0.8, &kBass, 0.0});  // the fifth
    } else {
      notes.push_back({c.beat, c.beats, c.bass, 1.0, &kBass, 0.0});
    }
  }
  const double melody[][2] = {
      {67, 1},   {72, 1},   {76, 1}, {79, 1},                // C
      {81, 1.5}, {79, 0.5}, {76, 2},                         // Am
      {77, 1},   {81, 1},   {84, 1}, {81, 1},                // F
      {79, 1.5}, {77, 0.5}, {74, 2},                         // G
      {76, 1},   {79, 1},   {84, 1.5}, {83, 0.5},            // C
      {81, 1},   {76, 1},   {72, 2},                         // Am
      {74, 1},   {77, 1},   {71, 1}, {74, 1},                // Dm G
      {72, 4},                                               // C
  };
  double beat = 0;
  for (const auto& m : melody) {
    // Slightly detached, louder on the strong beats.
    const bool strong = std::fmod(beat, 2.0) == 0.0;
    notes.push_back({beat, m[1] * 0.92, static_cast<int>(m[0]), strong ? 1.0 : 0.8, &kLead, 0.0});
    beat += m[1];
  }
  for (int b = 0; b <= 28; ++b) {
    notes.push_back({static_cast<double>(b), 0.05, 93, b % 4 == 0 ? 1.0 : 0.55, &kTick, -0.2});
  }
  return notes;
}

double envelope(const Voice& v, double t, double held) {
  auto sustained = [&v](double s) {
    if (s < v.attack) return s / v.attack;
    return v.sustain + (1.0 - v.sustain) * std::exp(-(s - v.attack) / v.decay);
  };
  if (t < held) return sustained(t);
  const double r = (t - held) / v.release;
  if (r >= 1.0) return 0.0;
  return sustained(held) * 0.5 * (1.0 + std::cos(kPi * r));
}

void addNote(Channels& out, const Note& n) {
  const Voice& v = *n.voice;
  const double hz = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
  const double start = kTuneStart + n.beat * kBeatSeconds;
  const double held = n.beats * kBeatSeconds;
  const auto first = static_cast<int64_t>(std::ceil(start * kDemoRate));
  const auto count = static_cast<int64_t>((held + v.release) * kDemoRate);
  const int64_t end = std::min<int64_t>(first + count, static_cast<int64_t>(out.left.size()));

  // Harmonics up to 9 kHz only: the music leaves the top octave to the hiss.
  double weight[16] = {};
  const int harmonics = std::min(v.harmonics, static_cast<int>(9000.0 / hz));
  for (int k = 1; k <= harmonics; ++k) weight[k] = std::pow(k, -v.rolloff);
  const double gain = v.level * n.velocity;
  const double left = gain * v.left * std::min(1.0, 1.0 - n.pan);
  const double right = gain * v.right * std::min(1.0, 1.0 + n.pan);

  // sin(k w t) by the recurrence s_k = 2 cos(w t) s_(k-1) - s_(k-2) on the
  // fundamental's phase, which is advanced in closed form every sample.
  const double w = 2.0 * kPi * hz / kDemoRate;
  for (int64_t i = first; i < end; ++i) {
    const double t = static_cast<double>(i - first) / kDemoRate;
    const double e = envelope(v, t, held);
    const double phase = w * static_cast<double>(i - first);
    const double c = std::cos(phase);
    double s1 = std::sin(phase), s0 = 0.0, sum = 0.0;
    for (int k = 1; k <= harmonics; ++k) {
      sum += weight[k] * s1;
      const double s2 = 2.0 * c * s1 - s0;
      s0 = s1;
      s1 = s2;
    }
    out.left[static_cast<size_t>(i)] += left * e * sum;
    out.right[static_cast<size_t>(i)] += right * e * sum;
  }
}

void addMusic(Channels& out, const DemoParams& p) {
  Channels music(static_cast<uint32_t>(out.left.size()));
  for (const Note& n : tune()) addNote(music, n);
  double peak = 0.0;
  for (size_t i = 0; i < music.left.size(); ++i) {
    peak = std::max({peak, std::fabs(music.left[i]), std::fabs(music.right[i])});
  }
  if (peak == 0.0) return;
  const double scale = fromDb(p.musicPeakDb) / peak;
  for (size_t i = 0; i < music.left.size(); ++i) {
    out.left[i] += scale * music.left[i];
    out.right[i] += scale * music.right[i];
  }
}

// ---- The faults ------------------------------------------------------------

void addHiss(Channels& out, const DemoParams& p) {
  Random random(p.seed, kHissStream);
  const double sigma = fromDb(p.hissRmsDb);
  for (size_t i = 0; i < out.left.size(); ++i) {
    out.left[i] += sigma * random.gaussian();
    out.right[i] += sigma * random.gaussian();
  }
}

// Clicks at random times: a jump to a random size, then a few samples that
// die away, of one sign (a tick) or alternating (a crackle); most of them in
// both channels, the rest in one.
void addClicks(Channels& out, const DemoParams& p) {
  if (p.clicksPerSecond <= 0.0) return;
  Random random(p.seed, kClickStream);
  const auto frames = static_cast<int64_t>(out.left.size());
  double t = 0.3;
  for (;;) {
    t += std::max(0.06, -std::log(1.0 - random.uniform()) / p.clicksPerSecond);
    const auto at = static_cast<int64_t>(t * kDemoRate);
    if (at + p.clickMaxWidth >= frames) break;
    const double peak = p.clickMinPeak * std::pow(p.clickMaxPeak / p.clickMinPeak, random.uniform());
    const double sign = random.uniform() < 0.5 ? -1.0 : 1.0;
    const int width = 1 + static_cast<int>(random.uniform() * p.clickMaxWidth);
    const bool crackle = width > 2 && random.uniform() < 0.5;
    const double where = random.uniform();
    const double leftGain = where < 0.8 ? 1.0 : 0.0;
    const double rightGain = where < 0.6 ? 0.6 + 0.4 * random.uniform() : (where < 0.8 ? 0.0 : 1.0);
    const double fall = std::exp(-2.0 / width);
    double v = sign * peak;
    for (int j = 0; j < width; ++j) {
      out.left[static_cast<size_t>(at + j)] += leftGain * v;
      out.right[static_cast<size_t>(at + j)] += rightGain * v;
      v *= crackle ? -0.8 : fall;
    }
  }
}

// Mains hum: the fundamental and its harmonics, each 0.6 times the one
// before, at random phases, alike in both channels.
void addHum(Channels& out, const DemoParams& p) {
  Random random(p.seed, kHumStream);
  double sumSquares = 0.0, weight = 1.0;
  std::vector<double> weights, phases;
  for (int k = 1; k <= p.humHarmonics && k * p.humFrequency < kDemoRate / 2.0; ++k) {
    weights.push_back(weight);
    phases.push_back(2.0 * kPi * random.uniform());
    sumSquares += weight * weight;
    weight *= 0.6;
  }
  if (weights.empty()) return;
  const double fundamental = fromDb(p.humRmsDb) / std::sqrt(sumSquares / 2.0);
  for (size_t i = 0; i < out.left.size(); ++i) {
    const double t = static_cast<double>(i) / kDemoRate;
    double v = 0.0;
    for (size_t k = 0; k < weights.size(); ++k) {
      v += weights[k] * std::sin(2.0 * kPi * p.humFrequency * static_cast<double>(k + 1) * t + phases[k]);
    }
    out.left[i] += fundamental * v;
    out.right[i] += fundamental * v;
  }
}

struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

Biquad lowPass(double hz, double q) {
  const double w = 2.0 * kPi * hz / kDemoRate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
  const double a0 = 1.0 + alpha;
  return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Biquad highPass(double hz, double q) {
  const double w = 2.0 * kPi * hz / kDemoRate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
  const double a0 = 1.0 + alpha;
  return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// Noise band-limited to 4 Hz .. the cutoff (a 4th-order Butterworth low-pass
// after a 2nd-order high-pass), run in for a second first, at unit RMS.
std::vector<double> lowNoise(Random& random, size_t frames, double cutoff) {
  Biquad stages[] = {highPass(4.0, 0.7071), lowPass(cutoff, 0.5412), lowPass(cutoff, 1.3066)};
  std::vector<double> v(frames);
  for (size_t i = 0; i < kDemoRate + frames; ++i) {
    double x = random.gaussian();
    for (Biquad& b : stages) x = b.run(x);
    if (i >= kDemoRate) v[i - kDemoRate] = x;
  }
  double sum = 0.0;
  for (double x : v) sum += x * x;
  const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum / static_cast<double>(frames)) : 0.0;
  for (double& x : v) x *= scale;
  return v;
}

// Rumble: low noise, mostly common to both channels.
void addRumble(Channels& out, const DemoParams& p) {
  Random random(p.seed, kRumbleStream);
  const size_t frames = out.left.size();
  const std::vector<double> common = lowNoise(random, frames, p.rumbleCutoffHz);
  const std::vector<double> own = lowNoise(random, frames, p.rumbleCutoffHz);
  const double level = fromDb(p.rumbleRmsDb);
  for (size_t i = 0; i < frames; ++i) {
    out.left[i] += level * common[i];
    out.right[i] += level * (0.8 * common[i] + 0.6 * own[i]);
  }
}

std::string withCause(const std::string& what, int systemError) {
  return systemError ? what + ": " + std::strerror(systemError) : what;
}

}  // namespace

uint32_t demoFrames(const DemoParams& params) {
  return static_cast<uint32_t>(std::llround(std::max(0.0, params.seconds) * kDemoRate));
}

std::vector<int16_t> synthesiseDemo(const DemoParams& params) {
  const uint32_t frames = demoFrames(params);
  Channels mix(frames);
  if (params.music) addMusic(mix, params);
  if (params.hiss) addHiss(mix, params);
  if (params.clicks) addClicks(mix, params);
  if (params.hum) addHum(mix, params);
  if (params.rumble) addRumble(mix, params);

  std::vector<int16_t> samples(static_cast<size_t>(frames) * kDemoChannels);
  for (uint32_t i = 0; i < frames; ++i) {
    samples[2 * i] = pcm16OfValue(mix.left[i]);
    samples[2 * i + 1] = pcm16OfValue(mix.right[i]);
  }
  return samples;
}

std::string writeDemoWave(const std::string& path, const DemoParams& params) {
  const std::vector<int16_t> samples = synthesiseDemo(params);
  const WaveFormat format = makePcmFormat(kDemoRate, kDemoChannels, kDemoBits);

  const std::string target = resolveDestination(path);
  if (const int e = checkReplaceable(target)) {
    return e == EACCES ? target + " is read-only" : withCause("cannot replace " + target, e);
  }
  TempFile temp;
  if (const int e = createTempBeside(target, &temp)) {
    return withCause("cannot create a file in " + folderOf(target), e);
  }
  WaveWriter writer;
  auto abandon = [&](const std::string& why) {
    finishWave(writer, 0);
    discardTemp(temp.path);
    return why;
  };
  if (createWave(writer, BufferedFile::adopt(temp.fd), format) != 0) {
    return abandon(withCause("cannot write " + target, writer.file->systemError()));
  }
  beginWaveData(writer);

  constexpr size_t kBlockSamples = 8192;
  uint8_t block[2 * kBlockSamples];
  for (size_t done = 0; done < samples.size();) {
    const size_t n = std::min(kBlockSamples, samples.size() - done);
    for (size_t i = 0; i < n; ++i) storePcm16(&block[2 * i], samples[done + i]);
    const auto bytes = static_cast<int32_t>(2 * n);
    if (writeWave(writer, block, bytes) != bytes) {
      return abandon(withCause("writing " + target + " failed", writer.systemError));
    }
    done += n;
  }
  const auto frames = static_cast<uint32_t>(samples.size() / kDemoChannels);
  if (finishWave(writer, frames) != 0) {
    discardTemp(temp.path);
    return withCause("writing " + target + " failed", writer.systemError);
  }
  if (const int e = replaceWithTemp(temp.path, target)) {
    discardTemp(temp.path);
    return withCause("cannot replace " + target, e);
  }
  return {};
}

}  // namespace quellix::demo
