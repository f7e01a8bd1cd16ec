#pragma once
// Converting interleaved samples from one sample format to another, through
// the exact value of each sample in double (integers s * 2^-(bits-1), float
// as it is). Integer output rounds to nearest (ties to even) and clips; float output is
// never clipped. Going to fewer integer bits adds TPDF dither (the sum of
// two uniform variates, +-1 step of the output) unless the caller gives none.

#include <cstdint>

#include "formats/sample_format.h"

namespace quellix {

// The dither's pseudo-random state (xorshift32). A render seeds it once, so
// the same render gives the same bytes.
struct DitherState {
  uint32_t seed = 0x9E3779B9u;
};

// The exact value of the sample at `p`.
double loadSampleValue(const SampleFormat& f, const uint8_t* p);
// Stores `v` (full scale +-1.0): integers rounded to nearest and clipped, in
// the valid bits; float as it is.
void storeSampleValue(const SampleFormat& f, double v, uint8_t* p);

// A value (full scale +-1.0) as the 16-bit sample storeSampleValue writes:
// v * 32768 rounded to nearest (ties to even) and clipped to -32768..32767.
// For the signal generators, which hold their samples as int16_t.
int16_t pcm16OfValue(double v);

// Whether going from `from` to `to` loses resolution, so dither applies:
// to integer samples with fewer valid bits, or from float to integer.
bool reducesResolution(const SampleFormat& from, const SampleFormat& to);

// Converts `samples` samples; `dither` null converts without dither, and so
// does a conversion that does not reduce resolution. In and out may not overlap.
void convertSamples(const SampleFormat& from, const uint8_t* in, const SampleFormat& to, uint8_t* out,
                    int64_t samples, DitherState* dither);

// Converts `samples` samples to floats, full scale +-1.0 (each sample's exact
// value rounded to float), for analysis and pictures; 16-bit PCM, the common
// case, in one loop without a call per sample.
void samplesToFloat(const SampleFormat& from, const uint8_t* in, float* out, int64_t samples);

}  // namespace quellix
