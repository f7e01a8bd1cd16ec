// The adaptive hum and rumble removal alone, on its own state record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/adaptive_hum.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::rms;
using test::toDb;

// The module's output for `in` (mono), time-aligned: its look-ahead is
// flushed with the last sample held and the delay dropped.
std::vector<float> filter(const std::vector<float>& in, int rate, float mains, bool rumble) {
  auto s = std::make_unique<AdaptiveHumState>();
  adaptiveHumReset(*s);
  std::vector<float> padded(in);
  padded.resize(in.size() + kAdaptiveHumLatency, in.empty() ? 0.0f : in.back());
  std::vector<float> out(padded.size());
  for (size_t at = 0; at < padded.size(); at += 333) {
    const int n = static_cast<int>(std::min<size_t>(333, padded.size() - at));
    adaptiveHumProcess(*s, rate, mains, rumble, padded.data() + at, out.data() + at, 1, n);
  }
  out.erase(out.begin(), out.begin() + kAdaptiveHumLatency);
  return out;
}

// Mains hum: harmonics up to 1 kHz from -30 dBFS down (or only those of
// `sounding`), the fundamental drifting by `swing` Hz around `mains + offset`
// over a 3 s period.
struct Hum {
  std::vector<float> signal;
  std::vector<double> phase;  // of the fundamental, per sample
  int harmonics;
};

Hum mainsHum(double mains, double offset, double swing, int frames, int rate,
             const std::vector<int>& sounding = {}) {
  Hum h;
  h.harmonics = static_cast<int>(std::min(1000.0, 0.45 * rate) / mains);
  h.signal.resize(frames);
  h.phase.resize(frames);
  double phase = 0;
  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    phase += 2 * M_PI * (mains + offset + swing * std::sin(2 * M_PI * t / 3.0)) / rate;
    h.phase[n] = phase;
    double v = 0;
    for (int k = 1; k <= h.harmonics; ++k) {
      if (!sounding.empty() && std::find(sounding.begin(), sounding.end(), k) == sounding.end()) continue;
      v += std::pow(10.0, (-30.0 - 1.0 * (k - 1)) / 20) * std::cos(k * phase + k);
    }
    h.signal[n] = static_cast<float>(v);
  }
  return h;
}

// Level (dBFS) of harmonic k (1-based) in x[from, to), following its phase.
double harmonicLevel(const std::vector<float>& x, const Hum& h, int k, int from, int to) {
  std::complex<double> sum = 0;
  for (int n = from; n < to; ++n) sum += double(x[n]) * std::polar(1.0, -k * h.phase[n]);
  return 20 * std::log10(2.0 * std::abs(sum) / (to - from) + 1e-20);
}

// What filtering `kept` with the hum added leaves besides `kept`: the hum
// that stays and whatever of `kept` went with it.
std::vector<float> residualOf(const std::vector<float>& kept, const Hum& hum, int rate, double mains, bool rumble) {
  std::vector<float> x(kept.size());
  for (size_t n = 0; n < x.size(); ++n) x[n] = kept[n] + hum.signal[n];
  std::vector<float> residual = filter(x, rate, static_cast<float>(mains), rumble);
  for (size_t n = 0; n < x.size(); ++n) residual[n] -= kept[n];
  return residual;
}

struct HumCase {
  int rate;
  double mains;
  double offset;   // Hz off nominal
  double swing;    // Hz of slow drift around that
  double leftDb;   // every harmonic ends below this (dBFS) after the first second
  double downDb;   // and at least this far below where it was (the loud ones go far below)
};
void PrintTo(const HumCase& c, std::ostream* os) {
  *os << c.mains << " Hz hum drifting " << c.swing << " Hz at " << c.rate << " Hz";
}

class AdaptiveHum : public ::testing::TestWithParam<HumCase> {};

// Over a bass line between the harmonics, hum off nominal is taken out with
// every harmonic to 1 kHz and the bass keeps its level; hum whose frequency
// keeps drifting is followed less closely (the loop lags the drift).
TEST_P(AdaptiveHum, DriftingHumAndItsHarmonicsGoTheBassStays) {
  const HumCase c = GetParam();
  const int frames = 4 * c.rate;
  const Hum hum = mainsHum(c.mains, c.offset, c.swing, frames, c.rate);
  const std::vector<float> bass = test::sine(c.mains * 1.5 + 3.0, 0.3, frames, c.rate);
  std::vector<float> x(frames);
  for (int n = 0; n < frames; ++n) x[n] = bass[n] + hum.signal[n];
  const std::vector<float> y = filter(x, c.rate, static_cast<float>(c.mains), false);
  std::vector<float> residual(frames);
  for (int n = 0; n < frames; ++n) residual[n] = y[n] - bass[n];
  for (int k = 1; k <= hum.harmonics; ++k) {
    const double left = harmonicLevel(residual, hum, k, c.rate, frames);
    EXPECT_LT(left, c.leftDb) << "harmonic " << k;
    EXPECT_LT(left, harmonicLevel(hum.signal, hum, k, c.rate, frames) - c.downDb) << "harmonic " << k;
  }
  EXPECT_NEAR(toDb(rms(y, c.rate, frames) / rms(bass, c.rate, frames)), 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Rates, AdaptiveHum,
                         ::testing::Values(HumCase{44100, 50.0, 0.4, 0.0, -50.0, 0.0},
                                           HumCase{48000, 60.0, -0.3, 0.0, -50.0, 0.0},
                                           HumCase{44100, 50.0, 0.2, 0.3, -30.0, 6.0},
                                           HumCase{8000, 50.0, 0.1, 0.0, -50.0, 0.0},
                                           HumCase{192000, 60.0, 0.1, 0.0, -50.0, 0.0}));

TEST(AdaptiveRumble, BelowThirtyHertzGoesAboveEightyStays) {
  const int rate = 44100, frames = 2 * rate;
  struct Tone {
    double hz;
    double lowestDb, highestDb;  // change of level allowed
  };
  const Tone tones[] = {{8.0, -200.0, -40.0}, {15.0, -200.0, -20.0}, {80.0, -0.5, 0.1}, {1000.0, -0.01, 0.01}};
  for (const Tone& t : tones) {
    SCOPED_TRACE(t.hz);
    const std::vector<float> x = test::sine(t.hz, 0.5, frames, rate);
    const std::vector<float> y = filter(x, rate, 0.0f, true);
    const double db = toDb(rms(y, rate, frames) / rms(x, rate, frames));
    EXPECT_GE(db, t.lowestDb);
    EXPECT_LE(db, t.highestDb);
  }
  const std::vector<float> dc = filter(std::vector<float>(frames, 0.5f), rate, 0.0f, true);
  EXPECT_LT(std::fabs(dc.back()), 1e-4) << "DC is a rumble of 0 Hz";
}

// The rumble high-pass is linear-phase: bass above the corner comes out with
// its waveform (not only its level), rumble below goes, at every rate.
TEST(AdaptiveRumble, BassAboveTheCornerKeepsItsWaveform) {
  for (int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    const int frames = 3 * rate;
    const std::vector<float> bass = test::sine(70.0, 0.3, frames, rate);
    const std::vector<float> rumble = test::sine(12.0, 0.3, frames, rate, 1.0);
    std::vector<float> x(frames);
    for (int n = 0; n < frames; ++n) x[n] = bass[n] + rumble[n];
    const std::vector<float> y = filter(x, rate, 0.0f, true);
    std::vector<float> error(frames);
    for (int n = 0; n < frames; ++n) error[n] = y[n] - bass[n];
    EXPECT_LT(toDb(rms(error, rate, 2 * rate) / rms(bass, rate, 2 * rate)), -40.0);
  }
}

TEST(AdaptiveHum, SilenceStaysSilentAndFullScaleStaysFinite) {
  const int rate = 44100, frames = rate;
  const std::vector<float> silence = filter(std::vector<float>(frames), rate, 50.0f, true);
  for (float v : silence) ASSERT_EQ(v, 0.0f);
  std::vector<float> square(frames);
  for (int n = 0; n < frames; ++n) square[n] = (n / 441) % 2 ? 1.0f : -1.0f;  // 50 Hz at full scale
  const std::vector<float> y = filter(square, rate, 50.0f, true);
  for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);
}


// The module's delay is its look-ahead, whatever is switched on: with the
// hum removal off the output is the input exactly that much later.
TEST(AdaptiveHumLookAhead, TheOutputIsTheInputDelayedByTheLatency) {
  const int rate = 48000, frames = kAdaptiveHumLatency + 5000;
  test::Noise noise(7);
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (float& v : x) v = static_cast<float>(0.5 * noise.next());
  auto s = std::make_unique<AdaptiveHumState>();
  adaptiveHumReset(*s);
  std::vector<float> y(x.size());
  for (int at = 0; at < frames; at += 777) {
    const int n = std::min(777, frames - at);
    adaptiveHumProcess(*s, rate, 0.0f, false, x.data() + 2 * at, y.data() + 2 * at, 2, n);
  }
  for (int i = 0; i < 2 * kAdaptiveHumLatency; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  for (size_t i = 2 * kAdaptiveHumLatency; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - 2 * kAdaptiveHumLatency]) << i;
}

// A bass note beside the second harmonic (98 Hz, a G) for a second and a
// half, at -10 dBFS, over hum whose mains frequency keeps drifting: the hum
// goes at every harmonic (its level over the whole file, as the evaluation
// measures it) and the note keeps its level.
TEST(AdaptiveHumUnderBass, DriftingHumGoesABassNoteBesideAHarmonicStays) {
  struct Case {
    int rate;
    double mains, offset, swing;
  };
  for (const Case& c : {Case{44100, 50.0, 0.2, 0.25}, Case{48000, 50.0, -0.2, 0.3}}) {
    SCOPED_TRACE(c.rate);
    const int frames = 6 * c.rate;
    const Hum hum = mainsHum(c.mains, c.offset, c.swing, frames, c.rate);
    std::vector<float> note(frames, 0.0f);
    const int from = 2 * c.rate, to = from + 3 * c.rate / 2;
    for (int n = from; n < to; ++n) {
      const double t = static_cast<double>(n - from) / c.rate;
      const double envelope = std::min(1.0, t / 0.02) * std::exp(-t / 2.0);
      note[n] = static_cast<float>(0.3 * envelope * std::sin(2 * M_PI * 98.0 * t));
    }
    std::vector<float> x(frames);
    for (int n = 0; n < frames; ++n) x[n] = note[n] + hum.signal[n];
    const std::vector<float> y = filter(x, c.rate, static_cast<float>(c.mains), false);
    std::vector<float> residual(frames);
    for (int n = 0; n < frames; ++n) residual[n] = y[n] - note[n];
    for (int k = 1; k <= hum.harmonics; ++k) {
      EXPECT_LT(harmonicLevel(residual, hum, k, 0, frames), -80.0) << "harmonic " << k;
    }
    EXPECT_NEAR(toDb(rms(y, from, to) / rms(note, from, to)), 0.0, 0.1);
  }
}

}  // namespace
}  // namespace quellix

namespace quellix {
namespace {

// Hum from the stream's first frame with the rumble filter on: the filter's
// delay of silence and its ringing from the start must not start the tracker
// on a false onset, so the hum goes from the first frame, not seconds later
// (its first half second ends 30 dB down or more; from the wrong onset it
// kept -45 to -55 dBFS there).
// A loud note a few hertz above the fundamental, with partials beside every
// low harmonic, held to the end: louder than the hum's fundamental, it must
// not drag the tracked phase (every harmonic would be left where it was).
TEST(AdaptiveHumUnderANote, ALoudNoteOnTheFundamentalDoesNotDragThePhase) {
  struct Case {
    int rate;
    double mains, noteHz;
  };
  for (const Case& c : {Case{48000, 60.0, 65.4}, Case{44100, 50.0, 55.0}}) {
    SCOPED_TRACE(c.rate);
    const int frames = 6 * c.rate;
    const Hum hum = mainsHum(c.mains, -0.1, 0.3, frames, c.rate);
    std::vector<float> note(frames, 0.0f);
    const int from = 4 * c.rate;
    for (int n = from; n < frames; ++n) {
      const double t = static_cast<double>(n - from) / c.rate;
      double v = 0;
      for (int p = 1; p <= 6; ++p) v += std::pow(0.5, p - 1) * std::sin(2 * M_PI * p * c.noteHz * t);
      note[n] = static_cast<float>(0.06 * std::min(1.0, t / 0.02) * v);  // -24 dBFS, hum -30
    }
    const std::vector<float> residual = residualOf(note, hum, c.rate, c.mains, false);
    for (int k = 1; k <= hum.harmonics; ++k) {
      EXPECT_LT(harmonicLevel(residual, hum, k, from, frames), -70.0) << "harmonic " << k;
    }
  }
}

// Hum of a few harmonics only (a fundamental alone, odd harmonics), over a
// little noise, is taken out as hum of every harmonic is: most harmonics then
// hold nothing, as they do beside a note the tracker follows (subtracting
// nothing left it where it was, -30 dBFS). A drifting fundamental alone gives
// the phase detector one harmonic to go by and is followed less closely.
TEST(AdaptiveHumOfFewHarmonics, IsTakenOut) {
  struct Case {
    int rate;
    double mains;
    std::vector<int> sounding;
    double leftDb;  // every sounding harmonic ends below this (dBFS) after the first second
  };
  for (const Case& c : {Case{44100, 50.0, {1}, -48.0}, Case{48000, 60.0, {1, 3}, -70.0},
                        Case{48000, 50.0, {1, 3, 5}, -70.0}}) {
    SCOPED_TRACE(c.sounding.size());
    const int frames = 4 * c.rate;
    const Hum hum = mainsHum(c.mains, 0.2, 0.1, frames, c.rate, c.sounding);
    std::vector<float> noise(frames);
    uint32_t seed = 12345;
    for (float& v : noise) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>((static_cast<double>(seed) / 4294967296.0 - 0.5) * 0.002);  // about -65 dBFS
    }
    const std::vector<float> residual = residualOf(noise, hum, c.rate, c.mains, true);
    for (int k : c.sounding) {
      EXPECT_LT(harmonicLevel(residual, hum, k, c.rate, frames), c.leftDb) << "harmonic " << k;
    }
  }
}

TEST(AdaptiveHumStart, WithTheRumbleFilterOnHumGoesFromTheFirstFrame) {
  struct Case {
    int rate;
    double mains;
  };
  for (const Case& c : {Case{44100, 60.0}, Case{48000, 50.0}}) {
    SCOPED_TRACE(c.rate);
    const int frames = 3 * c.rate, first = c.rate / 2;
    const Hum hum = mainsHum(c.mains, 0.2, 0.0, frames, c.rate);
    const std::vector<float> y = filter(hum.signal, c.rate, static_cast<float>(c.mains), true);
    for (int k = 1; k <= hum.harmonics; ++k) {
      EXPECT_LT(harmonicLevel(y, hum, k, 0, first), -60.0) << "harmonic " << k;
    }
  }
}

// Without hum, plucked notes beside a harmonic (G3, 196 Hz, by the 200 Hz
// one) are mostly left: the mean the tracker finds there is little surer
// than its spread (subtracted in full it left an error 10 dB below the notes).
TEST(AdaptiveHumWithoutHum, PluckedNotesBesideAHarmonicMostlyStay) {
  const int rate = 48000, frames = 6 * rate;
  std::vector<float> x(frames, 0.0f);
  for (int n = rate; n < frames; ++n) {
    const double t = std::fmod(static_cast<double>(n - rate) / rate, 0.5);
    x[n] = static_cast<float>(0.2 * std::exp(-t / 0.15) * std::sin(2 * M_PI * 196.0 * n / rate));
  }
  const std::vector<float> y = filter(x, rate, 50.0f, true);
  std::vector<float> error(frames);
  for (int n = 0; n < frames; ++n) error[n] = y[n] - x[n];
  EXPECT_LT(toDb(rms(error, rate, frames) / rms(x, rate, frames)), -15.0);
}

}  // namespace
}  // namespace quellix

namespace quellix {
namespace {

// Without hum, a held note near a harmonic (D3, 146.8 Hz, by the 150 Hz one
// of 50 Hz mains, and notes by other harmonics of 50 and 60 Hz) is not hum:
// the tracker may follow it, but most harmonics stay empty, so nothing is
// subtracted and the note keeps its level: its error stays 40 dB below it
// (taken for hum, the error was 3 to 35 dB below).
TEST(AdaptiveHumWithoutHum, AHeldNoteNearAHarmonicComesThrough) {
  struct Case {
    int rate;
    float mains;
    double noteHz;
  };
  const Case cases[] = {{48000, 50.0f, 146.8}, {44100, 50.0f, 196.0}, {48000, 50.0f, 98.0},
                        {44100, 50.0f, 293.7}, {44100, 50.0f, 110.0}, {44100, 60.0f, 220.0},
                        {48000, 60.0f, 233.1}, {44100, 60.0f, 246.9}, {48000, 60.0f, 123.5},
                        {48000, 60.0f, 185.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noteHz);
    const int frames = 6 * c.rate, from = c.rate;
    std::vector<float> x(frames, 0.0f);
    for (int n = from; n < frames; ++n) {
      const double t = static_cast<double>(n - from) / c.rate;
      double v = 0;
      for (int p = 1; p <= 4; ++p) v += std::pow(0.4, p - 1) * std::sin(2 * M_PI * p * c.noteHz * t);
      x[n] = static_cast<float>(0.1 * std::min(1.0, t / 0.05) * v);  // -20 dBFS
    }
    const std::vector<float> y = filter(x, c.rate, c.mains, true);
    std::vector<float> error(frames);
    for (int n = 0; n < frames; ++n) error[n] = y[n] - x[n];
    EXPECT_LT(toDb(rms(error, from, frames) / rms(x, from, frames)), -40.0);
  }
}

}  // namespace
}  // namespace quellix
