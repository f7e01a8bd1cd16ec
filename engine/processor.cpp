#include "engine/processor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/adaptive_scales.h"
#include "engine/fft.h"
#include "engine/pcm.h"
#include "engine/pcm_block.h"

namespace quellix {

Processor* gProcessor = nullptr;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;  // a method, after which `adaptive` may be read
}

Processor::Processor() {
  for (int i = 0; i < kOutputLevels; ++i) outputGain[i] = std::pow(10.0, 0.9 - i / 55.0);
  outputGain[kOutputUnityLevel] = 1.0;  // the formula would give +0.18 dB at the default position

  // Noise reduction: smoothing weights and the analysis / synthesis windows.
  const double rise = std::pow(10.0, 3.6) * 0.0001;
  const double bin = std::pow(10.0, 3.2) * 0.0001;
  noise.nrRiseWeight = static_cast<float>(rise);
  noise.nrRiseComplement = static_cast<float>(1.0 - rise);
  noise.nrBinWeight = static_cast<float>(bin);
  noise.nrBinComplement = static_cast<float>(1.0 - bin);
  const double pi = std::acos(-1.0);
  for (int n = 0; n < kNrFrameSize; ++n) {
    const float wa = static_cast<float>(0.5 * (1.05 - 0.95 * std::cos(2.0 * pi * n / kNrFrameSize)));
    const double s = std::sin(pi * n / kNrFrameSize);
    noise.analysisWindow[n] = wa;
    noise.synthesisWindow[n] = static_cast<float>(s * s / wa);
  }

  pops.popSensitivityFactor.store(
      static_cast<float>(std::pow(10.0, sensitivitySetting.load(kRelaxed) / 45.0) / 2048.0), kRelaxed);
  filters.humFrequency.store(60.0f, kRelaxed);

  Reset();
}

void Processor::PrepareAdaptive() {
  if (adaptive) return;
  auto made = std::make_unique<AdaptiveModules>();
  adaptiveNoiseInit(made->noise);
  adaptiveClicksInit(made->clicks);
  adaptiveHumReset(made->hum);
  adaptiveNoiseSetLevels(made->noise, thresholdDbAt(thresholdSetting.load(kRelaxed)),
                         attenuationDbAt(attenuationSetting.load(kRelaxed)));
  adaptiveClicksSetThreshold(made->clicks, clickDeviationsAt(sensitivitySetting.load(kRelaxed)));
  adaptive = std::move(made);
  adaptiveMade_.store(true, std::memory_order_release);
}

int32_t Processor::SetFormat(const WaveFormat* format) {
  if (format == nullptr) return E_POINTER;
  // The engine processes 1 or 2 channels of 8- or 16-bit PCM at a non-zero
  // rate that an int32 holds; anything else is refused and leaves no format,
  // so Process does nothing until a format it can process is announced.
  if (!isClassicFormat(*format)) {
    ClearFormat();
    return E_INVALIDARG;
  }
  sampleRate = static_cast<int32_t>(format->samplesPerSec);
  channels = format->channels;
  bytesPerSample = format->bitsPerSample >> 3;
  samples = intSamples(format->bitsPerSample);
  return S_OK;
}

int32_t Processor::SetStreamFormat(const WaveFormat* format) {
  if (format == nullptr) return E_POINTER;
  const uint8_t* extra =
      format->extraSize != 0 ? reinterpret_cast<const uint8_t*>(format) + sizeof(WaveFormat) : nullptr;
  StreamFormat s;
  if (describeStream(*format, extra, kEngineChannels, &s) != 0) {
    ClearFormat();
    return E_INVALIDARG;
  }
  sampleRate = static_cast<int32_t>(s.rate);
  channels = s.channels;
  bytesPerSample = s.sample.bytes();
  samples = s.sample;
  return S_OK;
}

void Processor::ClearFormat() {
  sampleRate = 0;
  channels = 0;
  bytesPerSample = 0;
  samples = SampleFormat{};
}

int32_t Processor::Reset() {
  std::memset(noise.nrGains, 0, sizeof noise.nrGains);
  std::memset(noise.nrFrameA, 0, sizeof noise.nrFrameA);
  std::memset(noise.nrFrameB, 0, sizeof noise.nrFrameB);
  noise.nrPosA = 0;
  noise.nrPosB = kNrFrameSize / 2;

  // The coefficients are left as they are; every repair estimates them afresh.
  pops.popWritePos = 0;
  streamFrames = 0;
  clearRepairs(repairs);
  for (PopChannel& ch : pops.popChannel) {
    std::memset(ch.popHistory, 0, sizeof ch.popHistory);
    std::memset(ch.popPower, 0, sizeof ch.popPower);
    std::memset(ch.popSignedPower, 0, sizeof ch.popSignedPower);
    ch.popEnergy = 0.0f;
    ch.popLastRatio = 0.0f;
    ch.popSinceOnset = 0;
    ch.popSinceLast = 0;
  }

  filters.humQ = 20.0f;
  std::memset(filters.humBand, 0, sizeof filters.humBand);
  std::memset(filters.humLow, 0, sizeof filters.humLow);
  std::memset(filters.rumbleBand, 0, sizeof filters.rumbleBand);
  std::memset(filters.rumbleLow, 0, sizeof filters.rumbleLow);

  if (adaptiveMade_.load(std::memory_order_acquire)) {
    adaptiveNoiseReset(adaptive->noise);
    adaptiveClicksReset(adaptive->clicks);
    adaptiveHumReset(adaptive->hum);
  }
  return S_OK;
}

bool Processor::adaptiveMethodStored() const {
  return noiseReductionMethod.load(kRelaxed) == kMethodAdaptive || popMethod.load(kRelaxed) == kMethodAdaptive ||
         filtersMethod.load(kRelaxed) == kMethodAdaptive;
}

int32_t Processor::LatencyFrames() const {
  int32_t frames = 0;
  if (popOn.load(kRelaxed) != 0) {
    frames += popMethod.load(kRelaxed) == kMethodAdaptive ? kClickLatency : kPopLatency;
  }
  if (noiseReductionOn.load(kRelaxed) != 0) {
    frames += noiseReductionMethod.load(kRelaxed) == kMethodAdaptive ? kAnrLatency : kNrLatency;
  }
  const bool filters = filtersOn.load(kRelaxed) != 0 &&
                       (hum50On.load(kRelaxed) != 0 || hum60On.load(kRelaxed) != 0 || rumbleOn.load(kRelaxed) != 0);
  if (filters && filtersMethod.load(kRelaxed) == kMethodAdaptive) frames += kAdaptiveHumLatency;
  return frames;  // the classic hum and rumble filters have no delay
}

int32_t Processor::Process(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  if (sampleRate == 0 || channels == 0 || bytesPerSample == 0) return S_OK;
  if (processingOn.load(kRelaxed) != 0) {
    // A method stored straight into its field, not through its setter, finds
    // no adaptive state yet: it is made here, once, as the FFT plans are made
    // at their first use. The setters make it beforehand, so that Process
    // never allocates.
    if (!adaptiveMade_.load(kAcquire) && adaptiveMethodStored()) PrepareAdaptive();
    ProcessChain(input, byteCount, output);
  } else {
    PassThrough(input, byteCount, output);
  }
  return S_OK;
}

namespace {

using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using UInts4 = uint32_t __attribute__((vector_size(16)));

// |x| as its bit pattern, which orders non-negative floats as integers; a
// NaN counts as 0, as a comparison of it would leave it out.
inline int32_t magnitudeBits(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7fffffff;
  return bits > 0x7f800000 ? 0 : bits;
}

// lanes[k]: the largest magnitudeBits of the samples i with i % 4 == k,
// four at a time in one vector register.
void largestFloatMagnitudes(const float* in, int32_t samples, int32_t lanes[4]) {
  using Four = int32_t __attribute__((vector_size(16)));
  const Four magnitudeMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Four infinity = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  Four m = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= samples; i += 4) {
    Four b;
    std::memcpy(&b, in + i, sizeof b);
    b &= magnitudeMask;
    b &= ~(b > infinity);  // NaN: 0
    const Four larger = b > m;
    m = (b & larger) | (m & ~larger);
  }
  for (int k = 0; k < 4; ++k) lanes[k] = m[k];
  for (int k = 0; i + k < samples; ++k) {
    const int32_t v = magnitudeBits(in[i + k]);
    lanes[k] = v > lanes[k] ? v : lanes[k];
  }
}

// bound < t ? bound : t and bound > t ? bound : t per lane (a NaN in t
// passes), as single instructions where SSE has them. For magnitudes,
// whose bit patterns order as integers, largerOf keeps the larger one and
// leaves a NaN out, as comparing magnitudeBits does.
inline Floats4 lesserOf(Floats4 bound, Floats4 t) {
#if defined(__SSE2__)
  return reinterpret_cast<Floats4>(_mm_min_ps(reinterpret_cast<__m128>(bound), reinterpret_cast<__m128>(t)));
#else
  return bound < t ? bound : t;
#endif
}
inline Floats4 largerOf(Floats4 bound, Floats4 t) {
#if defined(__SSE2__)
  return reinterpret_cast<Floats4>(_mm_max_ps(reinterpret_cast<__m128>(bound), reinterpret_cast<__m128>(t)));
#else
  return bound > t ? bound : t;
#endif
}

// PCM from v = x * g (g the channel's gain): the conversions of pcm.h with
// the scaling folded into the gain, and in the same pass lanes[k], the
// largest magnitudeBits of the samples i with i % 4 == k, as
// largestFloatMagnitudes finds them. Multiplying by 2^15 or 2^7 is exact in
// double, so x * (g * 2^15) is v * 2^15 to the bit. Four samples at a time:
// each lane's conversions, roundings and clipping are the scalar ones (the
// tail's), so every byte is the same either way. 16-bit at unity gain goes
// to floatsToPcm16Metered (pcm_block.h) instead.
// Not inlined: inside the long ProcessChain its running maximum m would be
// kept in memory, a store and a load on every vector of samples.
template <int kChannels, bool kEightBit>
[[gnu::noinline]]
void toPcmMetered(const float* __restrict in, uint8_t* __restrict out, int32_t samples, const double gain[2],
                  int32_t lanes[4]) {
  constexpr double kUnit = kEightBit ? 128.0 : 32768.0;
  constexpr double kOffset = kEightBit ? 128.5 : 0.0;  // 8-bit: unsigned, and rounded by truncation
  constexpr float kHigh = kEightBit ? 255.0f : 32767.0f;
  constexpr float kLow = kEightBit ? 0.0f : -32768.0f;
  constexpr float kNanValue = kEightBit ? 128.0f : 0.0f;  // NaN: silence
  const double s0 = gain[0] * kUnit;
  const double s1 = gain[kChannels - 1] * kUnit;
  const auto convert = [&](float x, int c) {
    float t = static_cast<float>(x * (c == 0 ? s0 : s1) + kOffset);
    t = t > kHigh ? kHigh : t;
    t = t < kLow ? kLow : t;
    t = t != t ? kNanValue : t;
    return static_cast<int32_t>(t);
  };

  const Doubles4 scale = {s0, s1, s0, s1};  // mono: s1 is s0
  const Floats4 high = {kHigh, kHigh, kHigh, kHigh};
  const Floats4 low = {kLow, kLow, kLow, kLow};
  const Floats4 nanValue = {kNanValue, kNanValue, kNanValue, kNanValue};
  const Ints4 magnitudeMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  Floats4 m = {0.0f, 0.0f, 0.0f, 0.0f};  // the largest |x| per lane, which are the largest magnitudeBits
  // Four samples in the lanes of a register: their magnitudes into m, their
  // PCM values returned.
  const auto convert4 = [&](const float* p) {
    Floats4 x;
    std::memcpy(&x, p, sizeof x);
    Ints4 b;
    std::memcpy(&b, &x, sizeof b);
    b &= magnitudeMask;
    Floats4 magnitude;
    std::memcpy(&magnitude, &b, sizeof magnitude);
    m = largerOf(magnitude, m);
    Doubles4 v = __builtin_convertvector(x, Doubles4) * scale;
    if constexpr (kEightBit) v += kOffset;
    Floats4 t = __builtin_convertvector(v, Floats4);
    t = lesserOf(high, t);
    t = largerOf(low, t);
    t = t != t ? nanValue : t;
    return __builtin_convertvector(t, Ints4);
  };
  const auto store = [&](int32_t k, int32_t q) {
    if constexpr (kEightBit) {
      out[k] = static_cast<uint8_t>(q);
    } else {
      storePcm16(out + 2 * k, static_cast<int16_t>(q));
    }
  };
  int32_t i = 0;
#if defined(__SSE2__)
  // Eight samples at a time, packed with saturation into 16-bit words (and
  // 8-bit samples into bytes), which changes no value: each is clipped to
  // the format's range already. x86 is little-endian, as PCM is.
  for (; i + 8 <= samples; i += 8) {
    const __m128i words = _mm_packs_epi32(reinterpret_cast<__m128i>(convert4(in + i)),
                                          reinterpret_cast<__m128i>(convert4(in + i + 4)));
    if constexpr (kEightBit) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
    }
  }
#endif
  for (; i + 4 <= samples; i += 4) {
    const Ints4 q = convert4(in + i);
    for (int k = 0; k < 4; ++k) store(i + k, q[k]);
  }
  std::memcpy(lanes, &m, sizeof m);
  for (int k = 0; i + k < samples; ++k) {
    const int32_t v = magnitudeBits(in[i + k]);
    lanes[k] = v > lanes[k] ? v : lanes[k];
    store(i + k, convert(in[i + k], (i + k) % kChannels));
  }
}

// The running peak of |x * g| per channel from the lanes of
// largestFloatMagnitudes (stereo: lanes 0 and 2 left, 1 and 3 right).
//
// The peak keeps the largest float(|v|) with v = x * g in double: since
// multiplying by g > 0 and rounding are monotonic, that is float(|x| * g)
// for the largest |x| of the pass.
template <int kChannels>
void peaksFromLanes(const int32_t lanes[4], const double gain[2], float& peakLeft, float& peakRight) {
  int32_t largest[2];
  if constexpr (kChannels == 1) {
    largest[0] = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  } else {
    largest[0] = std::max(lanes[0], lanes[2]);
    largest[1] = std::max(lanes[1], lanes[3]);
  }
  float* peak[2] = {&peakLeft, &peakRight};
  for (int c = 0; c < kChannels; ++c) {
    float x;
    std::memcpy(&x, &largest[c], sizeof x);
    const float magnitude = static_cast<float>(std::fabs(x * gain[c]));
    *peak[c] = magnitude > *peak[c] ? magnitude : *peak[c];
  }
}

// The running peak of |x * g| per channel over a pass of floats.
template <int kChannels>
void updatePeaks(const float* in, int32_t samples, const double gain[2], float& peakLeft, float& peakRight) {
  int32_t lanes[4];
  largestFloatMagnitudes(in, samples, lanes);
  peaksFromLanes<kChannels>(lanes, gain, peakLeft, peakRight);
}

// Output stage: gain per channel, the running peak of |v| and the
// conversion back to PCM, in one pass.
template <int kChannels, bool kEightBit>
void toPcm(const float* in, uint8_t* out, int32_t frames, const double gain[2], float& peakLeft,
           float& peakRight) {
  int32_t lanes[4];
  if (!kEightBit && gain[0] == 1.0 && gain[kChannels - 1] == 1.0) {
    floatsToPcm16Metered(in, out, frames * kChannels, lanes);
  } else {
    toPcmMetered<kChannels, kEightBit>(in, out, frames * kChannels, gain, lanes);
  }
  peaksFromLanes<kChannels>(lanes, gain, peakLeft, peakRight);
}

template <bool kEightBit>
void toPcm(int nch, const float* in, uint8_t* out, int32_t frames, const double gain[2],
           float& peakLeft, float& peakRight) {
  if (nch == 1) {
    toPcm<1, kEightBit>(in, out, frames, gain, peakLeft, peakRight);
  } else {
    toPcm<2, kEightBit>(in, out, frames, gain, peakLeft, peakRight);
  }
}

// Largest |s| per channel over `frames` frames of PCM (8-bit: |b - 128|).
template <int kChannels, bool kEightBit>
void largestPcmMagnitudes(const uint8_t* in, int32_t frames, int32_t* largest) {
  int32_t m[kChannels] = {};
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      const int32_t i = f * kChannels + c;
      const int32_t s = kEightBit ? static_cast<int32_t>(in[i]) - 128 : loadPcm16(in + 2 * i);
      const int32_t a = s < 0 ? -s : s;
      m[c] = a > m[c] ? a : m[c];
    }
  }
  for (int c = 0; c < kChannels; ++c) largest[c] = m[c];
}

// The peaks of PCM samples as the chain measures them at unity gain, and as
// pass-through meters its input. The float of a sample is (s + 1e-25) * 2^-k:
// for s != 0 the bias vanishes in the double sum, so it is exactly s * 2^-k;
// for s = 0 it is far below the 1e-7 floor. The running maximum of those
// floats is therefore the floor or the largest |s| scaled, found on integers.
void pcmPeaks(const uint8_t* in, int32_t frames, int nch, bool eightBit, float* left, float* right) {
  int32_t largest[2] = {0, 0};
  if (nch == 1) {
    eightBit ? largestPcmMagnitudes<1, true>(in, frames, largest)
             : largestPcmMagnitudes<1, false>(in, frames, largest);
  } else {
    eightBit ? largestPcmMagnitudes<2, true>(in, frames, largest)
             : largestPcmMagnitudes<2, false>(in, frames, largest);
  }
  const float scale = eightBit ? 0x1p-7f : 0x1p-15f;
  *left = static_cast<float>(largest[0]) * scale;
  *right = static_cast<float>(largest[1]) * scale;
}

}  // namespace

namespace {

// The integer sample at `p` in a container of `bits`, as a signed value.
inline int32_t loadContainer(const uint8_t* p, int bits) {
  switch (bits) {
    case 8: return static_cast<int32_t>(p[0]) - 128;
    case 16: return loadPcm16(p);
    case 24: return loadPcm24(p);
    default: return loadPcm32(p);
  }
}

inline void storeContainer(uint8_t* p, int bits, int32_t s) {
  switch (bits) {
    case 8: p[0] = static_cast<uint8_t>(s + 128); break;
    case 16: storePcm16(p, static_cast<int16_t>(s)); break;
    case 24: storePcm24(p, s); break;
    default: storePcm32(p, s); break;
  }
}

// The deep layouts the chain has loops of its own for; Other covers 8/16-bit
// containers with fewer valid bits, one sample at a time.
enum class Deep { Int24, Int32, Float32, Float64, Other };

Deep deepKind(const SampleFormat& f) {
  if (f.encoding == SampleEncoding::Float) return f.bits == 64 ? Deep::Float64 : Deep::Float32;
  if (f.bits == 24) return Deep::Int24;
  if (f.bits == 32) return Deep::Int32;
  return Deep::Other;
}

// The float the chain takes for the sample at `p`.
template <Deep kKind>
inline float deepToFloat(const uint8_t* p, int bits) {
  if constexpr (kKind == Deep::Int24) return pcmDeepToFloat(loadPcm24(p), 24);
  if constexpr (kKind == Deep::Int32) return pcmDeepToFloat(loadPcm32(p), 32);
  if constexpr (kKind == Deep::Float32) return loadFloat32(p);
  if constexpr (kKind == Deep::Float64) return static_cast<float>(loadFloat64(p));
  return pcmDeepToFloat(loadContainer(p, bits), bits);
}

// 24-bit samples four at a time on little-endian hosts, in vector
// registers: two overlapping 8-byte words hold samples 0-1 and 2-3 in their
// low 48 bits. Reading and writing them touches the two bytes after the
// twelve, so the loops leave at least one sample after the last group.
// Other hosts take the byte-order helpers one sample at a time.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

using Words2 = uint64_t __attribute__((vector_size(16)));

inline Ints4 unpackPcm24x4(const uint8_t* p) {
  uint64_t first, second;
  std::memcpy(&first, p, sizeof first);
  std::memcpy(&second, p + 6, sizeof second);
  const Words2 words = {first, second};
  const Ints4 even = reinterpret_cast<Ints4>(words);      // samples 0 and 2 in lanes 0 and 2
  const Ints4 odd = reinterpret_cast<Ints4>(words >> 24);  // samples 1 and 3 likewise
  const Ints4 s = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
  return (s << 8) >> 8;  // sign-extended
}

// The low 24 bits of each lane, as two 8-byte words of which the second
// overwrites the first one's two zero bytes.
inline void packPcm24x4(uint8_t* p, const Ints4& q) {
  const Words2 pairs = reinterpret_cast<Words2>(q & 0xffffff);  // {s0 | s1 << 32, s2 | s3 << 32}
  const Words2 words = (pairs & 0xffffff) | ((pairs >> 8) & 0xffffff000000);
  const uint64_t first = words[0], second = words[1];
  std::memcpy(p, &first, sizeof first);
  std::memcpy(p + 6, &second, sizeof second);
}

// Whether the group of four samples from `i` can take the vector loads and
// stores: 24-bit ones need a sample after it.
template <Deep kKind>
inline bool wholeGroupAt(int32_t i, int32_t count) {
  return kKind == Deep::Int24 ? i + 4 < count : i + 4 <= count;
}

// Four integer samples of the 24- or 32-bit layout at `p`.
template <Deep kKind>
inline Ints4 loadDeep4(const uint8_t* p) {
  if constexpr (kKind == Deep::Int24) return unpackPcm24x4(p);
  Ints4 s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

template <Deep kKind>
void deepToFloats(const uint8_t* in, float* out, int32_t count, int bits) {
  const int step = bits / 8;
  int32_t i = 0;
  if constexpr ((kKind == Deep::Int24 || kKind == Deep::Int32) && kLittleEndian) {
    // pcmDeepToFloat's float of (s + 1e-25) * 2^-(bits-1), four samples at a
    // time in float: for s != 0 the bias vanishes in the double sum (|s| >= 1),
    // and float(s * 2^-k) is float(s) * 2^-k, the scaling by a power of two
    // being exact; s = 0 takes the float of the bias alone.
    constexpr double kScale = kKind == Deep::Int24 ? 0x1p-23 : 0x1p-31;
    constexpr float kScaleF = static_cast<float>(kScale);
    const float zero = static_cast<float>((0.0 + 1e-25) * kScale);
    const Floats4 zeros = {zero, zero, zero, zero};
    for (; wholeGroupAt<kKind>(i, count); i += 4) {
      const Ints4 samples = loadDeep4<kKind>(in + i * step);
      Floats4 f = __builtin_convertvector(samples, Floats4) * kScaleF;
      f = samples == 0 ? zeros : f;
      std::memcpy(out + i, &f, sizeof f);
    }
  }
  for (; i < count; ++i) out[i] = deepToFloat<kKind>(in + i * step, bits);
}

constexpr double kRoundingShift = 0x1.8p52;

template <Deep kKind, int kChannels>
void floatsToDeep(const float* __restrict in, uint8_t* out, int32_t frames, const double gain[2],
                  const SampleFormat& f) {
  const int step = f.bits / 8;
  const int32_t count = frames * kChannels;
  if constexpr (kKind == Deep::Float32 || kKind == Deep::Float64) {
    for (int32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < kChannels; ++c) {
        const int32_t k = i * kChannels + c;
        const double v = in[k] * gain[c];
        if constexpr (kKind == Deep::Float32) {
          storeFloat32(out + k * step, static_cast<float>(v));
        } else {
          storeFloat64(out + k * step, v);
        }
      }
    }
  } else {
    // t = v * 2^(valid-1) rounded to nearest (ties to even, as
    // floatToPcmDeep), clipped to the valid range (NaN is silence), into a
    // plain array first so the loops vectorise, then packed.
    // x * (g * 2^(valid-1)) is (x * g) * 2^(valid-1) to the bit, the factor
    // being a power of two, as in the 16-bit output stage.
    const double scale = std::ldexp(1.0, f.validBits - 1);
    const double s0 = gain[0] * scale;
    const double s1 = gain[kChannels - 1] * scale;
    const int shift = f.bits - f.validBits;
    double scaled[kWorkSize];
    for (int32_t i = 0; i < count; i += kChannels) {
      for (int c = 0; c < kChannels; ++c) scaled[i + c] = in[i + c] * (c == 0 ? s0 : s1);
    }
    int32_t q[kWorkSize];
    const double top = scale - 1.0;
    const double bottom = -scale;
    for (int32_t k = 0; k < count; ++k) {
      // Adding and taking away 1.5 * 2^52 leaves t rounded to the nearest
      // integer (ties to even) for |t| < 2^51; larger values are clipped next.
      double t = (scaled[k] + kRoundingShift) - kRoundingShift;
      t = t > top ? top : t;
      t = t < bottom ? bottom : t;
      t = t != t ? 0.0 : t;  // NaN: silence
      q[k] = static_cast<int32_t>(t);
    }
    if (shift != 0) {
      for (int32_t k = 0; k < count; ++k) q[k] = static_cast<int32_t>(static_cast<uint32_t>(q[k]) << shift);
    }
    int32_t k = 0;
    if constexpr (kKind == Deep::Int24 && std::endian::native == std::endian::little) {
      // Each sample written as a 32-bit word whose top byte the next one
      // overwrites; the last on its own, so nothing past it is touched.
      for (; k + 1 < count; ++k) std::memcpy(out + 3 * k, &q[k], 4);
    }
    for (; k < count; ++k) {
      if constexpr (kKind == Deep::Int24) {
        storePcm24(out + 3 * k, q[k]);
      } else if constexpr (kKind == Deep::Int32) {
        storePcm32(out + 4 * k, q[k]);
      } else {
        storeContainer(out + k * step, f.bits, q[k]);
      }
    }
  }
}

using Doubles2 = double __attribute__((vector_size(16)));

// t rounded to the nearest integer (ties to even) by adding and taking away
// 1.5 * 2^52, clipped to top..bottom, NaN as 0: floatsToDeep's steps.
inline Doubles2 roundAndClip(Doubles2 t, Doubles2 top, Doubles2 bottom) {
  t = (t + kRoundingShift) - kRoundingShift;
  t = t > top ? top : t;
  t = t < bottom ? bottom : t;
  const Doubles2 zero = {0.0, 0.0};
  return t != t ? zero : t;
}

#if defined(__SSE2__)
constexpr bool kHaveFloatRounding = true;

// x * 2^(valid-1) for four samples at unity gain, in float: the product is
// exact, clipping to the integer bounds before rounding gives what rounding
// before clipping gives, and the conversion rounds to nearest (ties to even)
// as the double path's 1.5 * 2^52 does. NaN is silence.
inline Ints4 unityToIntegers(Floats4 x, Floats4 top, Floats4 bottom) {
  Floats4 t = x * -bottom;  // 2^(valid-1)
  t = t > top ? top : t;
  t = t < bottom ? bottom : t;
  const Floats4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
  t = t != t ? zero : t;
  return reinterpret_cast<Ints4>(_mm_cvtps_epi32(reinterpret_cast<__m128>(t)));
}
#else
constexpr bool kHaveFloatRounding = false;
inline Ints4 unityToIntegers(Floats4, Floats4, Floats4) { return Ints4{}; }
#endif

// 24/32-bit integers from v = x * g with the running lanes of
// largestFloatMagnitudes in the same pass, four samples at a time: each
// lane's product, rounding (1.5 * 2^52 added and taken away, ties to even),
// clipping and shift are the scalar ones of floatsToDeep (the tail's), so
// every byte and every lane is the same either way.
template <Deep kKind, int kChannels>
void floatsToDeepMetered(const float* __restrict in, uint8_t* __restrict out, int32_t count, const double gain[2],
                         const SampleFormat& f, int32_t lanes[4]) {
  constexpr int kStep = kKind == Deep::Int24 ? 3 : 4;
  const double scale = std::ldexp(1.0, f.validBits - 1);
  const double s0 = gain[0] * scale;
  const double s1 = gain[kChannels - 1] * scale;
  const int shift = f.bits - f.validBits;
  const double top = scale - 1.0;
  const double bottom = -scale;
  const auto convert = [&](float x, int c) {
    double t = (x * (c == 0 ? s0 : s1) + kRoundingShift) - kRoundingShift;
    t = t > top ? top : t;
    t = t < bottom ? bottom : t;
    t = t != t ? 0.0 : t;  // NaN: silence
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(t)) << shift);
  };

  // At unity gain with at most 24 valid bits, x * 2^(valid-1), the bounds
  // and every integer between them are floats: the same steps in float.
  const bool unityInFloat = kHaveFloatRounding && gain[0] == 1.0 && gain[kChannels - 1] == 1.0 && f.validBits <= 24;
  const Floats4 topF = {static_cast<float>(top), static_cast<float>(top), static_cast<float>(top),
                        static_cast<float>(top)};
  const Floats4 bottomF = {static_cast<float>(bottom), static_cast<float>(bottom), static_cast<float>(bottom),
                           static_cast<float>(bottom)};
  const Doubles4 scales = {s0, s1, s0, s1};  // mono: s1 is s0
  const Doubles2 top2 = {top, top};
  const Doubles2 bottom2 = {bottom, bottom};
  const Ints4 magnitudeMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Ints4 infinity = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  Ints4 m = {0, 0, 0, 0};
  int32_t i = 0;
  if constexpr (kLittleEndian) {
    for (; wholeGroupAt<kKind>(i, count); i += 4) {
      Floats4 x;
      std::memcpy(&x, in + i, sizeof x);
      Ints4 b;
      std::memcpy(&b, &x, sizeof b);
      b &= magnitudeMask;
      b &= ~(b > infinity);  // NaN: 0
      m = b > m ? b : m;
      Ints4 q;
      if (unityInFloat) {
        q = unityToIntegers(x, topF, bottomF);
      } else {
        const Doubles4 v = __builtin_convertvector(x, Doubles4) * scales;
        // Rounded and clipped in halves of two, the width of the registers
        // every x86-64 has, so the comparisons stay vector operations.
        const Doubles2 low = roundAndClip(__builtin_shufflevector(v, v, 0, 1), top2, bottom2);
        const Doubles2 high = roundAndClip(__builtin_shufflevector(v, v, 2, 3), top2, bottom2);
        q = __builtin_convertvector(__builtin_shufflevector(low, high, 0, 1, 2, 3), Ints4);
      }
      q = reinterpret_cast<Ints4>(reinterpret_cast<UInts4>(q) << shift);
      if constexpr (kKind == Deep::Int24) {
        packPcm24x4(out + kStep * i, q);
      } else {
        std::memcpy(out + kStep * i, &q, sizeof q);
      }
    }
  }
  for (int k = 0; k < 4; ++k) lanes[k] = m[k];
  for (int k = 0; i + k < count; ++k) {
    const int32_t v = magnitudeBits(in[i + k]);
    lanes[k % 4] = v > lanes[k % 4] ? v : lanes[k % 4];
    const int32_t q = convert(in[i + k], (i + k) % kChannels);
    if constexpr (kKind == Deep::Int24) {
      storePcm24(out + kStep * (i + k), q);
    } else {
      storePcm32(out + kStep * (i + k), q);
    }
  }
}

template <int kChannels>
void floatsToDeep(Deep kind, const float* in, uint8_t* out, int32_t frames, const double gain[2],
                  const SampleFormat& f) {
  switch (kind) {
    case Deep::Int24: floatsToDeep<Deep::Int24, kChannels>(in, out, frames, gain, f); break;
    case Deep::Int32: floatsToDeep<Deep::Int32, kChannels>(in, out, frames, gain, f); break;
    case Deep::Float32: floatsToDeep<Deep::Float32, kChannels>(in, out, frames, gain, f); break;
    case Deep::Float64: floatsToDeep<Deep::Float64, kChannels>(in, out, frames, gain, f); break;
    case Deep::Other: floatsToDeep<Deep::Other, kChannels>(in, out, frames, gain, f); break;
  }
}

// Largest |s| per channel of 24-bit samples: each read as the 32-bit word
// that starts at it, shifted into place (on little-endian hosts), so the
// loop needs no byte assembly; the last sample, whose word would run past
// the buffer, is read on its own.
template <int kChannels>
void largestPcm24(const uint8_t* in, int32_t frames, int64_t* largest) {
  const int32_t count = frames * kChannels;
  constexpr int kLanes = 4;  // samples per step, kLanes / kChannels frames: independent maxima
  int32_t lane[kLanes] = {};
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + kLanes < count; i += kLanes) {
      for (int k = 0; k < kLanes; ++k) {
        int32_t w;
        std::memcpy(&w, in + 3 * (i + k), 4);
        w = static_cast<int32_t>(static_cast<uint32_t>(w) << 8) >> 8;
        w = w < 0 ? -w : w;
        lane[k] = w > lane[k] ? w : lane[k];
      }
    }
  }
  int32_t m[kChannels] = {};
  for (int k = 0; k < kLanes; ++k) m[k % kChannels] = std::max(m[k % kChannels], lane[k]);
  for (; i < count; ++i) {
    int32_t w = loadPcm24(in + 3 * i);
    w = w < 0 ? -w : w;
    m[i % kChannels] = w > m[i % kChannels] ? w : m[i % kChannels];
  }
  for (int c = 0; c < kChannels; ++c) largest[c] = m[c];
}

// Largest |s| per channel of integer containers, as int64 so -2^31 fits.
template <Deep kKind, int kChannels>
void largestDeepIntegers(const uint8_t* in, int32_t frames, int bits, int64_t* largest) {
  const int step = bits / 8;
  int64_t m[kChannels] = {};
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t* p = in + (f * kChannels + c) * step;
      int64_t s;
      if constexpr (kKind == Deep::Int24) {
        s = loadPcm24(p);
      } else if constexpr (kKind == Deep::Int32) {
        s = loadPcm32(p);
      } else {
        s = loadContainer(p, bits);
      }
      s = s < 0 ? -s : s;
      m[c] = s > m[c] ? s : m[c];
    }
  }
  for (int c = 0; c < kChannels; ++c) largest[c] = m[c];
}

// 8/16-bit integer streams with every bit valid keep the classic conversions.
bool isClassic(const SampleFormat& f) {
  return f.encoding == SampleEncoding::Int && f.bits <= 16 && f.validBits == f.bits;
}

}  // namespace

// Deep formats in: integers (s + 1e-25) * 2^-(bits-1), float as it is.
void Processor::StreamToFloat(const uint8_t* input, int32_t count) {
  const int bits = samples.bits;
  switch (deepKind(samples)) {
    case Deep::Int24: deepToFloats<Deep::Int24>(input, workA, count, bits); break;
    case Deep::Int32: deepToFloats<Deep::Int32>(input, workA, count, bits); break;
    case Deep::Float32: deepToFloats<Deep::Float32>(input, workA, count, bits); break;
    case Deep::Float64: deepToFloats<Deep::Float64>(input, workA, count, bits); break;
    case Deep::Other: deepToFloats<Deep::Other>(input, workA, count, bits); break;
  }
}

// Deep formats out: v = x * g in double; integers rounded to nearest in the
// valid bits and clipped, float stored unclipped.
void Processor::FloatToStream(const float* in, uint8_t* output, int32_t frames, const double gain[2],
                              float& left, float& right) {
  const Deep kind = deepKind(samples);
  int32_t lanes[4];
  if (kind == Deep::Int24 || kind == Deep::Int32) {
    // Converted and metered in one pass.
    if (channels == 1) {
      kind == Deep::Int24 ? floatsToDeepMetered<Deep::Int24, 1>(in, output, frames, gain, samples, lanes)
                          : floatsToDeepMetered<Deep::Int32, 1>(in, output, frames, gain, samples, lanes);
      peaksFromLanes<1>(lanes, gain, left, right);
    } else {
      kind == Deep::Int24 ? floatsToDeepMetered<Deep::Int24, 2>(in, output, frames * 2, gain, samples, lanes)
                          : floatsToDeepMetered<Deep::Int32, 2>(in, output, frames * 2, gain, samples, lanes);
      peaksFromLanes<2>(lanes, gain, left, right);
    }
  } else if (channels == 1) {
    floatsToDeep<1>(kind, in, output, frames, gain, samples);
    updatePeaks<1>(in, frames, gain, left, right);
  } else {
    floatsToDeep<2>(kind, in, output, frames, gain, samples);
    updatePeaks<2>(in, frames * 2, gain, left, right);
  }
}

// Peaks of a deep stream as the chain meters it at unity gain: the largest
// |float| of each channel's samples (NaN counts as 0). For integers that is
// the float of the largest |s| scaled, as for 8/16 bits (the bias of s = 0
// lies far below the floor); float samples are measured as floats.
void Processor::StreamPeaks(const uint8_t* in, int32_t frames, float* left, float* right) const {
  const int nch = channels;
  const Deep kind = deepKind(samples);
  if (samples.encoding == SampleEncoding::Int) {
    int64_t largest[2] = {0, 0};
    const auto scan = [&](auto kindTag) {
      constexpr Deep k = decltype(kindTag)::value;
      if (nch == 1) {
        largestDeepIntegers<k, 1>(in, frames, samples.bits, largest);
      } else {
        largestDeepIntegers<k, 2>(in, frames, samples.bits, largest);
      }
    };
    if (kind == Deep::Int24) {
      nch == 1 ? largestPcm24<1>(in, frames, largest) : largestPcm24<2>(in, frames, largest);
    } else if (kind == Deep::Int32) {
      scan(std::integral_constant<Deep, Deep::Int32>{});
    } else {
      scan(std::integral_constant<Deep, Deep::Other>{});
    }
    const double scale = std::ldexp(1.0, 1 - samples.bits);
    *left = static_cast<float>(static_cast<double>(largest[0]) * scale);
    *right = static_cast<float>(static_cast<double>(largest[1]) * scale);
    return;
  }
  // Float: the chain's own lane scan, a work pass at a time.
  int32_t largest[2] = {0, 0};
  const int step = samples.bits / 8;
  float buffer[kWorkSize];
  const int32_t framesPerPass = kWorkSize / nch;
  for (int32_t f = 0; f < frames; f += framesPerPass) {
    const int32_t n = std::min(framesPerPass, frames - f) * nch;
    if (kind == Deep::Float64) {
      deepToFloats<Deep::Float64>(in + f * nch * step, buffer, n, 64);
    } else {
      deepToFloats<Deep::Float32>(in + f * nch * step, buffer, n, 32);
    }
    int32_t lanes[4];
    largestFloatMagnitudes(buffer, n, lanes);
    const int32_t a = nch == 1 ? std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]))
                               : std::max(lanes[0], lanes[2]);
    largest[0] = std::max(largest[0], a);
    if (nch == 2) largest[1] = std::max(largest[1], std::max(lanes[1], lanes[3]));
  }
  std::memcpy(left, &largest[0], sizeof *left);
  std::memcpy(right, &largest[1], sizeof *right);
}

void Processor::ProcessChain(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  const int32_t totalSamples = byteCount > 0 ? byteCount / bytesPerSample : 0;
  if (totalSamples == 0) return;
  const int nch = channels;
  const bool eightBit = bytesPerSample == 1;
  const bool classic = isClassic(samples);
  float runLeft = kPeakFloor;
  float runRight = kPeakFloor;

  int32_t remaining = totalSamples;
  while (remaining > 0) {
    const int32_t n = remaining < kWorkSize ? remaining : kWorkSize;
    const int32_t frames = n / nch;
    if (frames == 0) {
      // A trailing partial frame stays untouched. A call shorter than one
      // frame still counts as a call with samples: its peaks are the floor.
      peakLeft.store(runLeft, kRelaxed);
      peakRight.store(runRight, kRelaxed);
      break;
    }
    const int32_t samples = frames * nch;

    // The switches and levels are read once per pass. They are relaxed
    // atomics written by the GUI thread: every value a read for each sample
    // could return, it may also return for the whole pass, and a change is
    // heard from the next pass.
    const bool pop = popOn.load(kRelaxed) != 0;
    const bool noise = noiseReductionOn.load(kRelaxed) != 0;
    const bool filters = filtersOn.load(kRelaxed) != 0;
    const bool hum = filters && (hum50On.load(kRelaxed) || hum60On.load(kRelaxed));
    const bool rumble = filters && rumbleOn.load(kRelaxed) != 0;
    double gain[2];
    gain[0] = outputGainAt(*this, outputLevelLeft.load(kRelaxed));
    gain[1] = nch == 2 ? outputGainAt(*this, outputLevelRight.load(kRelaxed)) : gain[0];

    if (!pop && !noise && !hum && !rumble && gain[0] == 1.0 && gain[1] == 1.0) {
      // No module and unity gain: PCM to float and back returns every value
      // exactly, so the pass is a copy, metered as the chain would meter it.
      if (input != output) std::memmove(output, input, static_cast<size_t>(samples) * bytesPerSample);
      float left, right;
      if (classic) {
        pcmPeaks(output, frames, nch, eightBit, &left, &right);
      } else {
        StreamPeaks(output, frames, &left, &right);
      }
      runLeft = left > runLeft ? left : runLeft;
      if (nch == 2) runRight = right > runRight ? right : runRight;
    } else {
      if (!classic) {
        StreamToFloat(input, samples);
      } else {
        pcmBlockToFloats(input, workA, samples, eightBit);
      }

      // Each module reads the current buffer and writes the other; then they swap.
      float* current = workA;
      float* other = workB;
      auto runModule = [&](void (Processor::*module)(const float*, float*, int16_t, int32_t)) {
        (this->*module)(current, other, static_cast<int16_t>(nch), frames);
        float* t = current;
        current = other;
        other = t;
      };
      const bool adaptiveFilters = filtersMethod.load(kAcquire) == kMethodAdaptive;
      // The adaptive hum removal goes first: the other modules then see neither
      // hum nor rumble (a steady tone the noise reduction would half keep).
      if (adaptiveFilters && (hum || rumble)) runModule(&Processor::FilterHumAdaptive);
      if (pop) {
        runModule(popMethod.load(kAcquire) == kMethodAdaptive ? &Processor::RemoveClicksAdaptive
                                                              : &Processor::RemovePops);
      }
      if (noise) {
        runModule(noiseReductionMethod.load(kAcquire) == kMethodAdaptive ? &Processor::ReduceNoiseAdaptive
                                                                         : &Processor::ReduceNoise);
      }
      if (adaptiveFilters) {
        // done above
      } else if (hum && rumble) {
        runModule(&Processor::FilterHumAndRumble);
      } else if (hum) {
        runModule(&Processor::FilterHum);
      } else if (rumble) {
        runModule(&Processor::FilterRumble);
      }

      if (!classic) {
        FloatToStream(current, output, frames, gain, runLeft, runRight);
      } else if (eightBit) {
        toPcm<true>(nch, current, output, frames, gain, runLeft, runRight);
      } else {
        toPcm<false>(nch, current, output, frames, gain, runLeft, runRight);
      }
    }
    peakLeft.store(runLeft, kRelaxed);
    peakRight.store(runRight, kRelaxed);

    input += samples * bytesPerSample;
    output += samples * bytesPerSample;
    remaining -= samples;
    streamFrames += frames;
  }
}

void Processor::PassThrough(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  const int32_t totalSamples = byteCount > 0 ? byteCount / bytesPerSample : 0;
  const int32_t frames = totalSamples / channels;  // whole frames only
  const bool eightBit = bytesPerSample == 1;

  float left, right;
  if (isClassic(samples)) {
    pcmPeaks(input, frames, channels, eightBit, &left, &right);
  } else {
    StreamPeaks(input, frames, &left, &right);
  }
  if (input != output) {
    std::memmove(output, input, static_cast<size_t>(frames) * channels * bytesPerSample);
  }
  peakLeft.store(left > kPeakFloor ? left : kPeakFloor, kRelaxed);
  peakRight.store(right > kPeakFloor ? right : kPeakFloor, kRelaxed);
  streamFrames += frames;
}

int32_t meterUnits(float peak) {
  const double m = 255.0 + 70.833333333333 * std::log10(static_cast<double>(peak));
  if (!(m > 0.0)) return 0;
  if (m >= 2147483647.0) return INT32_MAX;  // an infinite peak
  return static_cast<int32_t>(m);
}

int32_t Processor::GetMeterLeft(int32_t* v) const {
  *v = meterUnits(peakLeft.load(kRelaxed));
  return S_OK;
}

int32_t Processor::GetMeterRight(int32_t* v) const {
  *v = meterUnits(peakRight.load(kRelaxed));
  return S_OK;
}

void ProcessBuffer(uint8_t* data, int32_t byteCount) { gProcessor->Process(data, byteCount, data); }

void ResetProcessor() { gProcessor->Reset(); }

}  // namespace quellix
