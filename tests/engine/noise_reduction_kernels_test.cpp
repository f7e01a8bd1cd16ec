// Every instruction set's noise-reduction kernels must give the bits of the
// generic (four-lane) set: the widest one runs, and renders may not depend
// on the processor. Each set this processor runs is compared on material
// that reaches every branch: powers below, between and above the knees,
// gains that rise and that fall, values from tiny to large, and runs of
// every length and position the overlap meets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/noise_reduction_kernels.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

constexpr int kRow = 1040;   // a frame's row: 1026 floats of spectrum and room
constexpr int kGains = 1024;

struct alignas(64) Row {
  float v[kRow];
};

// The generic set, and the others this processor runs, each to be compared
// with it.
const NoiseKernels& genericSet() {
  const NoiseKernels* sets[kMaxNoiseKernelSets];
  runnableNoiseKernels(sets);
  return *sets[0];
}
std::vector<const NoiseKernels*> widerSets() {
  const NoiseKernels* sets[kMaxNoiseKernelSets];
  const int count = runnableNoiseKernels(sets);
  EXPECT_STREQ(sets[0]->name, "generic");
  return std::vector<const NoiseKernels*>(sets + 1, sets + count);
}

bool sameBits(const float* a, const float* b, int n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}

// A value of about `scale`, spread over four decades either side.
float spread(test::Noise& noise, double scale) {
  return static_cast<float>(scale * noise.next() * std::pow(10.0, 4.0 * noise.next()));
}

// A float whose square rounds to `power`, where one lies near its root
// (else the nearest float to the root).
float rootOf(float power) {
  const float root = std::sqrt(power);
  for (const float toward : {0.0f, 1e30f}) {
    float r = root;
    for (int step = 0; step < 4; ++step, r = std::nextafter(r, toward)) {
      if (r * r == power) return r;
    }
  }
  return root;
}

// Terms as the panel makes them: T and R from a threshold and attenuation
// position, the weights of the Processor.
GainTerms termsFor(float T, float R) {
  const float a = static_cast<float>(std::pow(10.0, 3.6) * 0.0001);
  const float b = static_cast<float>(std::pow(10.0, 3.2) * 0.0001);
  return GainTerms{T, R, 1.0f - R, a, 1.0f - a, b, 1.0f - b};
}

TEST(NoiseKernels, EveryWiderSetMakesTheGenericKneeTable) {
  const NoiseKernels& generic = genericSet();
  for (const NoiseKernels* set : widerSets()) {
    for (const float T : {1e-9f, 3.1e-5f, 0.02f, 316.2f}) {
      KneeTable want, got;
      generic.kneeTable(T, want);
      set->kneeTable(T, got);
      EXPECT_TRUE(sameBits(want.upper, got.upper, kKneeTableSize)) << set->name << " T " << T;
      EXPECT_TRUE(sameBits(want.lower, got.lower, kKneeTableSize)) << set->name << " T " << T;
      EXPECT_TRUE(sameBits(want.width, got.width, kKneeTableSize)) << set->name << " T " << T;
    }
  }
}

TEST(NoiseKernels, EveryWiderSetComputesTheGenericGains) {
  const NoiseKernels& generic = genericSet();
  struct Case {
    float T, R;
    int channels;
  };
  // Floors of attenuation positions 19 and 109, where a gain that rises from
  // the floor to the floor moves by a rounding, and no attenuation.
  const Case cases[] = {{0.02f, 0.1f, 1}, {0.02f, 0.2326305f, 2}, {3.1e-5f, 0.00023263051f, 2}, {316.2f, 1.0f, 1}};
  test::Noise noise(5);
  for (const NoiseKernels* set : widerSets()) {
    for (const Case& c : cases) {
      const GainTerms k = termsFor(c.T, c.R);
      KneeTable knees;
      generic.kneeTable(k.T, knees);
      Row spectrum[2][2];  // [generic, set][channel]
      std::vector<float> gains[2][2];
      for (int ch = 0; ch < c.channels; ++ch) {
        // Powers around the knees (|X|^2 near T), stored gains that the
        // targets rise above and fall below.
        float* X = spectrum[0][ch].v;
        std::vector<float>& G = gains[0][ch];
        for (int n = 0; n < kRow; ++n) X[n] = spread(noise, std::sqrt(c.T));
        G.resize(kGains);
        for (float& g : G) g = static_cast<float>(0.5 + 0.5 * noise.next());
        // And bins on the edges: a power exactly on a knee; a bin far below
        // the lower knee at the floor gain and one far above the upper knee
        // at gain 1, whose targets equal their stored gains.
        for (int i = ch + 1; i <= 510; i += 6) {
          X[2 * i + 1] = 0.0f;
          const int edge = i / 6 % 4;
          if (edge < 2) {
            X[2 * i] = rootOf(edge == 0 ? knees.lower[i] : knees.upper[i]);
          } else {
            X[2 * i] = edge == 2 ? 0.0f : 1e3f * std::sqrt(c.T);
            G[i] = edge == 2 ? c.R : 1.0f;
          }
        }
        spectrum[1][ch] = spectrum[0][ch];
        gains[1][ch] = gains[0][ch];
      }
      for (int s = 0; s < 2; ++s) {
        float* X[2] = {spectrum[s][0].v, spectrum[s][1].v};
        float* G[2] = {gains[s][0].data(), gains[s][c.channels - 1].data()};
        (s == 0 ? generic : *set).frameAGains(k, knees, X, G, c.channels);
      }
      for (int ch = 0; ch < c.channels; ++ch) {
        const std::string what = std::string(set->name) + " channel " + std::to_string(ch) + " of " +
                                 std::to_string(c.channels) + ", T " + std::to_string(c.T);
        EXPECT_TRUE(sameBits(spectrum[0][ch].v, spectrum[1][ch].v, kRow)) << "frame A spectrum, " << what;
        EXPECT_TRUE(sameBits(gains[0][ch].data(), gains[1][ch].data(), kGains)) << "gains, " << what;
      }
      // Frame B with the gains frame A stored.
      Row frameB[2];
      for (int n = 0; n < kRow; ++n) frameB[0].v[n] = spread(noise, 1.0);
      frameB[1] = frameB[0];
      generic.frameBGains(frameB[0].v, gains[0][0].data());
      set->frameBGains(frameB[1].v, gains[0][0].data());
      EXPECT_TRUE(sameBits(frameB[0].v, frameB[1].v, kRow)) << "frame B, " << set->name;
    }
  }
}

// The carry from bin to bin runs in pieces side by side, each started from a
// guess and checked against the piece below. A spectrum loud up to one bin
// and silent above it, with the floor far below 1, is where a guess goes
// wrong: above the fall the carry decays from 1 by (1 - b) a bin, while a
// piece that starts there guesses the floor. Every set, at every place of
// the fall, must store the recurrence's own gains.
TEST(NoiseKernels, EverySetCarriesTheRecurrencesGainsThroughASharpFall) {
  const NoiseKernels* sets[kMaxNoiseKernelSets];
  const int count = runnableNoiseKernels(sets);
  const float T = 0.02f;
  const GainTerms k = termsFor(T, 1e-30f);
  const float loud = 1e3f * std::sqrt(T);  // far above every upper knee: the target is 1
  const float risenLoud = k.keepA * 1.0f + k.a * 1.0f;  // rising from a stored 1 to 1
  for (int s = 0; s < count; ++s) {
    const NoiseKernels& set = *sets[s];
    KneeTable knees;
    set.kneeTable(k.T, knees);
    for (int channels = 1; channels <= 2; ++channels) {
      for (int fall = 2; fall <= 510; fall += 3) {
        Row spectrum[2];
        std::vector<float> gains[2];
        std::vector<float> want[2];
        for (int ch = 0; ch < channels; ++ch) {
          const int at = fall + 5 * ch;  // the channels fall at different bins
          std::fill(std::begin(spectrum[ch].v), std::end(spectrum[ch].v), 0.0f);
          for (int i = 0; i < at; ++i) spectrum[ch].v[2 * i] = loud;
          gains[ch].assign(kGains, 1.0f);
          // The literal recurrence; the silent bins' target is the floor,
          // below their stored 1, so their risen gain is the floor.
          want[ch] = gains[ch];
          float carry = 1 < at ? risenLoud : k.R;
          want[ch][1] = carry;
          for (int i = 2; i <= 510; ++i) {
            carry = k.keepB * carry + k.b * (i < at ? risenLoud : k.R);
            want[ch][i] = carry;
          }
          want[ch][511] = want[ch][510];
          want[ch][0] = want[ch][1];
        }
        float* X[2] = {spectrum[0].v, spectrum[channels - 1].v};
        float* G[2] = {gains[0].data(), gains[channels - 1].data()};
        set.frameAGains(k, knees, X, G, channels);
        for (int ch = 0; ch < channels; ++ch) {
          ASSERT_TRUE(sameBits(want[ch].data(), gains[ch].data(), kGains))
              << set.name << ", " << channels << " channels, channel " << ch << " falls at bin " << fall + 5 * ch;
        }
      }
    }
  }
}

TEST(NoiseKernels, EveryWiderSetScalesTheInverseAndOverlapsAsTheGenericSet) {
  const NoiseKernels& generic = genericSet();
  test::Noise noise(9);
  std::vector<float> wa(1024), ws(1024);
  for (int n = 0; n < 1024; ++n) {
    wa[n] = static_cast<float>(0.5 + 0.5 * noise.next());
    ws[n] = static_cast<float>(1.0 + noise.next());
  }
  for (const NoiseKernels* set : widerSets()) {
    Row unscaled, want, got;
    for (float& x : unscaled.v) x = spread(noise, 1000.0);
    generic.scaleInverse(unscaled.v, want.v);
    set->scaleInverse(unscaled.v, got.v);
    EXPECT_TRUE(sameBits(want.v, got.v, 1024)) << "inverse, " << set->name;

    // Runs of every length up to a few vectors, at positions up to the end
    // of a frame, and a whole half frame.
    struct Run {
      int count, a, b;
    };
    std::vector<Run> runs = {{512, 0, 512}, {512, 512, 0}};
    for (int count = 0; count <= 40; ++count) runs.push_back({count, 1024 - count, 512 - count});
    for (int channels = 1; channels <= 2; ++channels) {
      for (const Run& r : runs) {
        Row frames[2][4];  // [generic, set][A left, A right, B left, B right]
        for (Row& f : frames[0]) {
          for (float& x : f.v) x = static_cast<float>(noise.next());
        }
        for (int f = 0; f < 4; ++f) frames[1][f] = frames[0][f];
        std::vector<float> in(static_cast<size_t>(r.count) * channels);
        for (float& x : in) x = static_cast<float>(noise.next());
        std::vector<float> out[2] = {std::vector<float>(in.size()), std::vector<float>(in.size())};
        for (int s = 0; s < 2; ++s) {
          const NoiseKernels& k = s == 0 ? generic : *set;
          float* A[2] = {frames[s][0].v, frames[s][1].v};
          float* B[2] = {frames[s][2].v, frames[s][3].v};
          if (channels == 2) {
            k.overlapStereo(in.data(), out[s].data(), r.count, A, B, r.a, r.b, wa.data(), ws.data());
          } else {
            k.overlapMono(in.data(), out[s].data(), r.count, A[0], B[0], r.a, r.b, wa.data(), ws.data());
          }
        }
        const std::string what = std::string(set->name) + ", " + std::to_string(channels) + " channels, " +
                                 std::to_string(r.count) + " samples from " + std::to_string(r.a);
        EXPECT_TRUE(sameBits(out[0].data(), out[1].data(), static_cast<int>(in.size()))) << "output, " << what;
        for (int f = 0; f < 4; ++f) {
          EXPECT_TRUE(sameBits(frames[0][f].v, frames[1][f].v, kRow)) << "frame " << f << ", " << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quellix
