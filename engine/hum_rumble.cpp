// Hum and rumble: state-variable sections (Chamberlin form) used as notch
// filters. Coefficients are taken at the start of every call, so a new hum
// frequency or sample rate applies from the next block without clearing state.

#include <cmath>
#include <cstring>

#include "engine/processor.h"

namespace quellix {

namespace {

// The constant of the coefficient formulas; deliberately not pi to full precision.
constexpr double kPi5 = 3.14159;
constexpr double kRumbleFrequency = 40.0;
constexpr float kRumbleDamping = 2.0f;  // quality factor 0.5: a broad notch

// Both channels of a stereo frame in one SSE register (the vector extensions
// of GCC and Clang): each lane's operations are the scalar ones, rounded alike.
typedef float Floats2 __attribute__((vector_size(8)));

// One section: returns the notch output H + L and updates low and band.
template <typename V>
inline V notch(V v, float f, float q, V& low, V& band) {
  const V l = low + f * band;
  const V h = v - l - q * band;
  band = band + f * h;
  low = l;
  return h + l;
}

// Runs `kSections` notches in series over every channel of an interleaved
// buffer. The state is held in locals for the call, so the recursion does not
// wait on memory between samples, and the channels' recursions overlap.
template <int kChannels, int kSections>
void runNotches(const float* in, float* out, int32_t frames, const float* f, const float* q,
                float* const* low, float* const* band) {
  float l[kSections][kChannels];
  float b[kSections][kChannels];
  for (int k = 0; k < kSections; ++k) {
    for (int c = 0; c < kChannels; ++c) {
      l[k][c] = low[k][c];
      b[k][c] = band[k][c];
    }
  }
  // Unrolled, so every state value stays in a register.
  for (int32_t j = 0; j < frames; ++j) {
#pragma GCC unroll 2
    for (int c = 0; c < kChannels; ++c) {
      float v = in[j * kChannels + c];
#pragma GCC unroll 4
      for (int k = 0; k < kSections; ++k) v = notch(v, f[k], q[k], l[k][c], b[k][c]);
      out[j * kChannels + c] = v;
    }
  }
  for (int k = 0; k < kSections; ++k) {
    for (int c = 0; c < kChannels; ++c) {
      low[k][c] = l[k][c];
      band[k][c] = b[k][c];
    }
  }
}

// The same for a stereo buffer with both channels in one register: one
// instruction does the work of two, and the channels' recursions overlap
// as before.
template <int kSections>
void runStereoNotches(const float* in, float* out, int32_t frames, const float* f, const float* q,
                      float* const* low, float* const* band) {
  Floats2 l[kSections];
  Floats2 b[kSections];
  for (int k = 0; k < kSections; ++k) {
    l[k] = Floats2{low[k][0], low[k][1]};
    b[k] = Floats2{band[k][0], band[k][1]};
  }
  for (int32_t j = 0; j < frames; ++j) {
    Floats2 v;
    std::memcpy(&v, in + 2 * j, sizeof v);
#pragma GCC unroll 4
    for (int k = 0; k < kSections; ++k) v = notch(v, f[k], q[k], l[k], b[k]);
    std::memcpy(out + 2 * j, &v, sizeof v);
  }
  for (int k = 0; k < kSections; ++k) {
    for (int c = 0; c < 2; ++c) {
      low[k][c] = l[k][c];
      band[k][c] = b[k][c];
    }
  }
}

template <int kSections>
void runNotches(int nch, const float* in, float* out, int32_t frames, const float* f,
                const float* q, float* const* low, float* const* band) {
  if (nch == 1) {
    runNotches<1, kSections>(in, out, frames, f, q, low, band);
  } else if (nch == 2) {
    runStereoNotches<kSections>(in, out, frames, f, q, low, band);
  }
}

}  // namespace

struct Processor::FilterCoefficients {
  float f[kHumSections + 1];
  float q[kHumSections + 1];
};

Processor::FilterCoefficients Processor::HumCoefficients() const {
  const double theta =
      static_cast<double>(filters.humFrequency.load(std::memory_order_relaxed)) * kPi5 / sampleRate;
  const float q = static_cast<float>(1.0 / filters.humQ);
  return {{static_cast<float>(2.0 * std::sin(theta)), static_cast<float>(2.0 * std::sin(2.0 * theta)),
           static_cast<float>(2.0 * std::sin(3.0 * theta)), 0.0f},
          {q, q, q, 0.0f}};
}

float Processor::RumbleCoefficient() const {
  return static_cast<float>(2.0 * std::sin(kPi5 * kRumbleFrequency / sampleRate));
}

// Each sample runs through section 1 at F, section 2 at 2F, section 3 at 3F.
void Processor::FilterHum(const float* in, float* out, int16_t nch, int32_t frames) {
  const FilterCoefficients c = HumCoefficients();
  float* low[kHumSections] = {filters.humLow[0], filters.humLow[1], filters.humLow[2]};
  float* band[kHumSections] = {filters.humBand[0], filters.humBand[1], filters.humBand[2]};
  runNotches<kHumSections>(nch, in, out, frames, c.f, c.q, low, band);
}

void Processor::FilterRumble(const float* in, float* out, int16_t nch, int32_t frames) {
  const float f[1] = {RumbleCoefficient()};
  const float q[1] = {kRumbleDamping};
  float* low[1] = {filters.rumbleLow};
  float* band[1] = {filters.rumbleBand};
  runNotches<1>(nch, in, out, frames, f, q, low, band);
}

// FilterHum then FilterRumble in one loop: the same operations in the same
// order on every sample, so the result is identical, but the rumble
// section's recursion overlaps the hum sections' instead of following them.
void Processor::FilterHumAndRumble(const float* in, float* out, int16_t nch, int32_t frames) {
  FilterCoefficients c = HumCoefficients();
  c.f[kHumSections] = RumbleCoefficient();
  c.q[kHumSections] = kRumbleDamping;
  float* low[kHumSections + 1] = {filters.humLow[0], filters.humLow[1], filters.humLow[2],
                                  filters.rumbleLow};
  float* band[kHumSections + 1] = {filters.humBand[0], filters.humBand[1], filters.humBand[2],
                                   filters.rumbleBand};
  runNotches<kHumSections + 1>(nch, in, out, frames, c.f, c.q, low, band);
}

}  // namespace quellix
