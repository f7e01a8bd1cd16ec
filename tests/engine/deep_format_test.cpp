// The engine's entry for deep formats: 24/32-bit integer and 32/64-bit float
// through the same float chain, 8/16-bit exactly as the classic entry, every
// format bit for bit with every module off at unity gain, and no allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/processor.h"
#include "formats/byte_order.h"
#include "formats/convert.h"
#include "formats/pcm.h"
#include "formats/wave_layout.h"
#include "tests/engine/allocation_counter.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

// A format record with its extra bytes behind it, as the WAVE reader keeps it.
struct FormatWithExtra {
  WaveFormat record;
  uint8_t extra[kExtensibleExtraSize];
};
static_assert(offsetof(FormatWithExtra, extra) == sizeof(WaveFormat));

FormatWithExtra formatOf(SampleFormat s, uint16_t channels, FormatLayout layout = FormatLayout::Plain,
                         uint32_t rate = 44100) {
  StreamFormat sf;
  sf.sample = s;
  sf.channels = channels;
  sf.rate = rate;
  uint8_t chunk[kMaxFormatChunk];
  const int32_t n = encodeFormatChunk(sf, layout, chunk);
  FormatWithExtra f{};
  f.record = plainFormatRecord(sf);
  if (n == kMaxFormatChunk) {
    f.record.formatTag = WAVE_FORMAT_EXTENSIBLE;
    f.record.extraSize = kExtensibleExtraSize;
    std::memcpy(f.extra, chunk + 18, kExtensibleExtraSize);
  }
  return f;
}

std::unique_ptr<Processor> streamProcessor(const FormatWithExtra& f) {
  auto p = std::make_unique<Processor>();
  EXPECT_EQ(p->SetStreamFormat(&f.record), 0);
  return p;
}

// Samples of noise at -3 dBFS in format `s`, exact values of that format.
std::vector<uint8_t> noiseIn(const SampleFormat& s, size_t samples, uint64_t seed) {
  test::Noise noise(seed);
  std::vector<uint8_t> bytes(samples * s.bytes());
  for (size_t i = 0; i < samples; ++i) storeSampleValue(s, 0.7 * noise.next(), &bytes[i * s.bytes()]);
  return bytes;
}

void allModulesOn(Processor& p) {
  p.SetNoiseReductionOn(1);
  p.SetPopOn(1);
  p.SetFiltersOn(1);
  p.SetRumbleOn(1);
  p.SetHum50On(1);
}

TEST(DeepFormat, SetStreamFormatTakesEveryLayout) {
  struct Case {
    SampleFormat s;
    FormatLayout layout;
    int bytes;
  };
  const Case cases[] = {
      {intSamples(8), FormatLayout::Plain, 1},       {intSamples(16), FormatLayout::Extensible, 2},
      {intSamples(24), FormatLayout::Plain, 3},      {intSamples(24), FormatLayout::Extensible, 3},
      {{SampleEncoding::Int, 24, 20}, FormatLayout::Extensible, 3},
      {intSamples(32), FormatLayout::Plain, 4},      {floatSamples(32), FormatLayout::Plain, 4},
      {floatSamples(64), FormatLayout::Extensible, 8},
  };
  for (const Case& c : cases) {
    for (uint16_t channels : {1, 2}) {
      const FormatWithExtra f = formatOf(c.s, channels, c.layout, 96000);
      auto owner = streamProcessor(f);
      Processor& p = *owner;
      EXPECT_EQ(p.bytesPerSample, c.bytes) << sampleFormatName(c.s);
      EXPECT_EQ(p.channels, channels);
      EXPECT_EQ(p.sampleRate, 96000);
      EXPECT_EQ(p.samples, c.s);
    }
  }
}

TEST(DeepFormat, SetStreamFormatRefusesWhatTheChainCannotProcess) {
  FormatWithExtra three = formatOf(intSamples(24), 3);
  FormatWithExtra alaw = formatOf(intSamples(16), 1);
  alaw.record.formatTag = 6;
  FormatWithExtra cut = formatOf(intSamples(24), 2, FormatLayout::Extensible);
  cut.record.extraSize = 10;
  FormatWithExtra slow = formatOf(intSamples(16), 1, FormatLayout::Plain, 999);
  for (const FormatWithExtra* f : {&three, &alaw, &cut, &slow}) {
    auto p = test::makeProcessor(2, 16);
    EXPECT_EQ(p->SetStreamFormat(&f->record), E_INVALIDARG);
    EXPECT_EQ(p->bytesPerSample, 0);
    EXPECT_EQ(p->channels, 0);
  }
  auto p = std::make_unique<Processor>();
  EXPECT_EQ(p->SetStreamFormat(nullptr), E_POINTER);
}

// With every module off at unity gain the bytes pass untouched, including
// 32-bit integers and 64-bit floats that float32 cannot hold.
TEST(DeepFormat, EveryFormatPassesBitForBitWithModulesOffAtUnity) {
  for (const SampleFormat& s : {intSamples(8), intSamples(16), intSamples(24), intSamples(32), floatSamples(32),
                                floatSamples(64)}) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(sampleFormatName(s) + ", " + std::to_string(channels) + " channels");
      auto p = streamProcessor(formatOf(s, channels));
      std::vector<uint8_t> in = noiseIn(s, 6000, 7);
      if (s.bits == 32 && s.encoding == SampleEncoding::Int) storePcm32(in.data(), 0x7FFFFF7F);  // no float32
      if (s.bits == 64) storeFloat64(in.data(), 0.1);                                           // nor this
      EXPECT_EQ(test::processInCalls(*p, in, 4096 - 4096 % (s.bytes() * channels)), in);
      p->SetProcessingOn(0);
      EXPECT_EQ(test::processInCalls(*p, in), in) << "pass-through";
    }
  }
}

// 8/16-bit streams through the new entry give the classic entry's bytes and
// meters, with every module on.
TEST(DeepFormat, EightAndSixteenBitsProcessAsTheClassicEntry) {
  for (uint16_t bits : {8, 16}) {
    for (uint16_t channels : {1, 2}) {
      auto classic = test::makeProcessor(channels, bits);
      auto stream = streamProcessor(formatOf(intSamples(bits), channels, FormatLayout::Extensible));
      allModulesOn(*classic);
      allModulesOn(*stream);
      const std::vector<uint8_t> in = noiseIn(intSamples(bits), 40000, 3);
      EXPECT_EQ(test::processInCalls(*stream, in, 4096), test::processInCalls(*classic, in, 4096));
      int32_t a = 0, b = 0;
      classic->GetMeterLeft(&a);
      stream->GetMeterLeft(&b);
      EXPECT_EQ(a, b);
    }
  }
}

// The same music at 16 bits, at 24 bits with a zero low byte and as float
// s / 32768 renders to within one 16-bit step on 99.9 % of the samples.
TEST(DeepFormat, DeepCopiesOfSixteenBitAudioRenderWithinOneStep) {
  const size_t samples = 2 * 44100 * 2;
  const std::vector<uint8_t> s16 = noiseIn(intSamples(16), samples, 11);
  auto reference = test::makeProcessor(2, 16);
  allModulesOn(*reference);
  const std::vector<uint8_t> want = test::processInCalls(*reference, s16, 4096);

  for (const SampleFormat& s : {intSamples(24), floatSamples(32)}) {
    SCOPED_TRACE(sampleFormatName(s));
    std::vector<uint8_t> deep(samples * s.bytes());
    convertSamples(intSamples(16), s16.data(), s, deep.data(), static_cast<int64_t>(samples), nullptr);
    auto p = streamProcessor(formatOf(s, 2));
    allModulesOn(*p);
    const std::vector<uint8_t> got = test::processInCalls(*p, deep, 4098 - 4098 % (2 * s.bytes()));
    size_t within = 0;
    for (size_t i = 0; i < samples; ++i) {
      const double d = loadSampleValue(s, &got[i * s.bytes()]) * 32768.0 - test::sampleAt(want, i);
      within += std::fabs(d) <= 1.0;
    }
    EXPECT_GE(static_cast<double>(within), 0.999 * samples) << within << " of " << samples;
  }
}

// The meters read a deep copy of 16-bit audio as they read the 16-bit
// stream, in the metered copy and in pass-through.
TEST(DeepFormat, MetersReadDeepCopiesAsTheSixteenBitStream) {
  for (uint16_t channels : {1, 2}) {
    const size_t samples = 3000u * channels;
    std::vector<uint8_t> s16 = noiseIn(intSamples(16), samples, 21);
    storePcm16(&s16[2 * (samples - 1)], -32768);  // the largest magnitude, last
    for (int processing : {1, 0}) {
      auto reference = test::makeProcessor(channels, 16);
      reference->SetProcessingOn(processing);
      test::processInCalls(*reference, s16);
      int32_t wantLeft = 0, wantRight = 0;
      reference->GetMeterLeft(&wantLeft);
      reference->GetMeterRight(&wantRight);
      for (const SampleFormat& s : {intSamples(24), intSamples(32), floatSamples(32), floatSamples(64)}) {
        std::vector<uint8_t> deep(samples * s.bytes());
        convertSamples(intSamples(16), s16.data(), s, deep.data(), static_cast<int64_t>(samples), nullptr);
        auto p = streamProcessor(formatOf(s, channels));
        p->SetProcessingOn(processing);
        test::processInCalls(*p, deep);
        int32_t left = 0, right = 0;
        p->GetMeterLeft(&left);
        p->GetMeterRight(&right);
        EXPECT_EQ(left, wantLeft) << sampleFormatName(s) << ", " << channels << " channels, processing " << processing;
        EXPECT_EQ(right, wantRight) << sampleFormatName(s) << ", " << channels << " channels, processing " << processing;
        EXPECT_EQ(p->peakLeft.load(), reference->peakLeft.load());
      }
    }
  }
}

// The output stage on deep integers is the formats module's conversion of
// x * g: the chain's vectorised rounding gives its every value, at every
// gain, in and out of clipping, in the valid bits.
TEST(DeepFormat, DeepIntegerOutputIsTheFormatsConversionOfTheGainedSample) {
  for (const SampleFormat& s : {intSamples(24), intSamples(32), SampleFormat{SampleEncoding::Int, 24, 20}}) {
    for (int32_t level : {0, 40, 58, 99}) {
      auto p = streamProcessor(formatOf(s, 2, FormatLayout::Extensible));
      p->SetOutputLevelLeft(level);
      p->SetOutputLevelRight(99 - level);
      const std::vector<uint8_t> in = noiseIn(s, 8192, 13);
      const std::vector<uint8_t> out = test::processInCalls(*p, in, 6000 - 6000 % (2 * s.bytes()));
      const double scale = std::ldexp(1.0, s.validBits - 1);
      size_t wrong = 0;
      for (size_t i = 0; i < 8192; ++i) {
        const int32_t x = s.bits == 24 ? loadPcm24(&in[3 * i]) : loadPcm32(&in[4 * i]);
        const double v = pcmDeepToFloat(x, s.bits) * outputGainAt(*p, i % 2 == 0 ? level : 99 - level);
        const int32_t want = floatToPcmDeep(v, scale, s.validBits, s.bits);
        const int32_t got = s.bits == 24 ? loadPcm24(&out[3 * i]) : loadPcm32(&out[4 * i]);
        wrong += got != want;
      }
      EXPECT_EQ(wrong, 0u) << sampleFormatName(s) << " at level " << level;
    }
  }
}

// The chain takes deep integers in and puts them out four samples at a
// time with the rest one by one: at every cut of the stream, mono and
// stereo, with full-scale samples clipped by +18 dB, each sample is the
// formats module's conversion of x * g and the meter its largest |x * g|.
TEST(DeepFormat, FourAtATimeAndTheRestGiveTheSameSamplesAtEveryCut) {
  for (const SampleFormat& s : {intSamples(24), intSamples(32), SampleFormat{SampleEncoding::Int, 24, 20}}) {
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      for (const size_t framesPerCall : {1u, 3u, 7u, 1023u}) {
        SCOPED_TRACE(sampleFormatName(s) + ", " + std::to_string(channels) + " channels, " +
                     std::to_string(framesPerCall) + " frames a call");
        auto p = streamProcessor(formatOf(s, channels, FormatLayout::Extensible));
        p->SetOutputLevelLeft(0);  // +18 dB
        p->SetOutputLevelRight(50);
        const size_t samples = 2050;
        std::vector<uint8_t> in = noiseIn(s, samples, 5);
        storeSampleValue(s, -1.0, &in[(samples - 1) * s.bytes()]);  // the largest, in the tail
        storeSampleValue(s, 1.0, &in[(samples / 2) * s.bytes()]);
        const std::vector<uint8_t> out = test::processInCalls(*p, in, framesPerCall * channels * s.bytes());
        const double scale = std::ldexp(1.0, s.validBits - 1);
        size_t wrong = 0;
        for (size_t i = 0; i < samples; ++i) {
          const int32_t x = s.bits == 24 ? loadPcm24(&in[3 * i]) : loadPcm32(&in[4 * i]);
          const double v = pcmDeepToFloat(x, s.bits) * outputGainAt(*p, channels == 1 || i % 2 == 0 ? 0 : 50);
          const int32_t got = s.bits == 24 ? loadPcm24(&out[3 * i]) : loadPcm32(&out[4 * i]);
          wrong += got != floatToPcmDeep(v, scale, s.validBits, s.bits);
        }
        EXPECT_EQ(wrong, 0u);
        if (framesPerCall == 1023u) {
          // The last call holds the largest sample, -1.0 at +18 dB.
          const float peak = static_cast<float>(1.0 * outputGainAt(*p, 0));
          EXPECT_EQ(channels == 1 ? p->peakLeft.load() : p->peakRight.load(),
                    channels == 1 ? peak : static_cast<float>(1.0 * outputGainAt(*p, 50)));
        }
      }
    }
  }
}

// What the chain takes in from deep integers (its first work buffer, which
// the output stage reads when no module runs) is pcmDeepToFloat's float:
// every 24-bit sample, and the 32-bit ones that round (ties to even) or sit
// at the ends.
TEST(DeepFormat, EveryDeepIntegerComesInAsPcmDeepToFloat) {
  const auto check = [](int bits, const std::vector<int32_t>& values) {
    auto p = streamProcessor(formatOf(intSamples(static_cast<uint16_t>(bits)), 1));
    p->SetOutputLevelLeft(40);  // not unity: the chain converts
    std::vector<uint8_t> in(kWorkSize * bits / 8), out(in.size());
    size_t wrong = 0;
    for (size_t first = 0; first < values.size(); first += kWorkSize) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(kWorkSize, values.size() - first));
      for (int32_t k = 0; k < n; ++k) {
        bits == 24 ? storePcm24(&in[3 * k], values[first + k]) : storePcm32(&in[4 * k], values[first + k]);
      }
      p->Process(in.data(), n * bits / 8, out.data());
      for (int32_t k = 0; k < n; ++k) {
        const float want = pcmDeepToFloat(values[first + k], bits);
        wrong += std::memcmp(&p->workA[k], &want, sizeof want) != 0;
      }
    }
    EXPECT_EQ(wrong, 0u) << bits << "-bit";
  };
  std::vector<int32_t> all24;
  for (int32_t s = -(1 << 23); s < (1 << 23); ++s) all24.push_back(s);
  check(24, all24);
  std::vector<int32_t> some32 = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 24, (1 << 24) + 1,
                                 (1 << 24) + 3, -((1 << 24) + 1), (1 << 30) + 64, (1 << 30) + 192, 0x7fffff80};
  test::Noise noise(3);
  for (int k = 0; k < 100000; ++k) {
    some32.push_back(static_cast<int32_t>(std::clamp(noise.next() * 0x1p31, -0x1p31, 0x1p31 - 1)));
  }
  check(32, some32);
}

// At unity gain the integer output stage rounds the chain's floats as at any
// other gain. The same floats go through the same filters in a 32-bit float
// stream, whose output is those floats themselves, so the integer stream
// must hold each of them rounded to nearest and clipped (the filters take
// the near-full-scale input past full scale).
TEST(DeepFormat, AtUnityGainIntegersAreTheChainsFloatsRounded) {
  for (const SampleFormat& s : {intSamples(24), SampleFormat{SampleEncoding::Int, 24, 20}, intSamples(32)}) {
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      SCOPED_TRACE(sampleFormatName(s) + ", " + std::to_string(channels) + " channels");
      const size_t samples = 6000;
      std::vector<uint8_t> in(samples * s.bytes()), floats(samples * 4);
      test::Noise noise(9);
      for (size_t i = 0; i < samples; ++i) {
        storeSampleValue(s, 0.999 * (i % 2 ? noise.next() : std::sin(0.05 * static_cast<double>(i))) + 1e-4,
                         &in[i * s.bytes()]);
        const int32_t x = s.bits == 24 ? loadPcm24(&in[3 * i]) : loadPcm32(&in[4 * i]);
        ASSERT_NE(x, 0) << "no zero sample, whose float is the bias";
        storeFloat32(&floats[4 * i], pcmDeepToFloat(x, s.bits));
      }
      auto integers = streamProcessor(formatOf(s, channels, FormatLayout::Extensible));
      auto reference = streamProcessor(formatOf(floatSamples(32), channels));
      for (Processor* p : {integers.get(), reference.get()}) {
        p->SetFiltersOn(1);
        p->SetHum50On(1);
        p->SetRumbleOn(1);
      }
      const size_t frameBytes = channels * s.bytes();
      const std::vector<uint8_t> out = test::processInCalls(*integers, in, 7 * frameBytes);
      const std::vector<uint8_t> chain = test::processInCalls(*reference, floats, 7 * channels * 4);
      const double scale = std::ldexp(1.0, s.validBits - 1);
      size_t wrong = 0, clipped = 0;
      for (size_t i = 0; i < samples; ++i) {
        const double v = loadFloat32(&chain[4 * i]);
        clipped += std::fabs(v) >= 1.0;
        const int32_t got = s.bits == 24 ? loadPcm24(&out[3 * i]) : loadPcm32(&out[4 * i]);
        wrong += got != floatToPcmDeep(v, scale, s.validBits, s.bits);
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_GT(clipped, 0u) << "the case has no clipping";
    }
  }
}

TEST(DeepFormat, FloatOutputIsNeverClipped) {
  auto p = streamProcessor(formatOf(floatSamples(32), 1));
  p->SetOutputLevelLeft(0);  // +18 dB
  std::vector<uint8_t> in(4096 * 4);
  for (int i = 0; i < 4096; ++i) storeFloat32(&in[4 * i], 0.5f);
  const std::vector<uint8_t> out = test::processInCalls(*p, in);
  EXPECT_GT(loadFloat32(&out[100 * 4]), 3.9f);
  auto q = streamProcessor(formatOf(intSamples(24), 1));
  q->SetOutputLevelLeft(0);
  std::vector<uint8_t> in24(4096 * 3);
  for (int i = 0; i < 4096; ++i) storePcm24(&in24[3 * i], 1 << 22);
  EXPECT_EQ(loadPcm24(&test::processInCalls(*q, in24)[300]), (1 << 23) - 1) << "integers clip";
}

TEST(DeepFormat, LatencyFramesFollowsTheSwitches) {
  struct Case {
    int pop, noise, filters;
    int32_t frames;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 2048}, Case{0, 1, 0, 1024}, Case{1, 1, 1, 3072},
                        Case{0, 0, 1, 0}}) {
    auto owner = test::makeProcessor(2, 16);
    Processor& p = *owner;
    p.SetPopOn(c.pop);
    p.SetNoiseReductionOn(c.noise);
    p.SetFiltersOn(c.filters);
    p.SetRumbleOn(1);
    EXPECT_EQ(p.LatencyFrames(), c.frames);
  }
}

TEST(DeepFormat, ProcessNeverAllocatesForDeepFormats) {
  for (const SampleFormat& s : {intSamples(24), intSamples(32), floatSamples(32), floatSamples(64)}) {
    auto p = streamProcessor(formatOf(s, 2));
    allModulesOn(*p);
    std::vector<uint8_t> in = noiseIn(s, 8192, 5);
    std::vector<uint8_t> out(in.size());
    test::startCountingAllocations(test::CountedThreads::Calling);
    p->Process(in.data(), static_cast<int32_t>(in.size()), out.data());
    p->SetNoiseReductionOn(0);
    p->SetPopOn(0);
    p->SetFiltersOn(0);
    p->Process(in.data(), static_cast<int32_t>(in.size()), out.data());
    EXPECT_EQ(test::stopCountingAllocations(), 0) << sampleFormatName(s);
  }
}

}  // namespace
}  // namespace quellix
