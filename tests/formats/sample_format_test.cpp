// Describing and encoding stream formats: every layout the WAVE reader meets,
// and a named error for each way a format can be wrong.

#include <gtest/gtest.h>

#include <vector>

#include "formats/byte_order.h"
#include "formats/sample_format.h"
#include "formats/wave_layout.h"

namespace quellix {
namespace {

struct LayoutCase {
  const char* name;
  StreamFormat stream;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Sets just these four members; the rest, such as the channel mask, keep StreamFormat's defaults.
StreamFormat streamOf(SampleFormat s, uint16_t channels, uint32_t rate, FormatLayout layout) {
  StreamFormat f;
  f.sample = s;
  f.channels = channels;
  f.rate = rate;
  f.layout = layout;
  return f;
}

// The format record and its extra bytes as a reader holds them, made from
// the chunk bytes that encodeFormatChunk writes.
struct DecodedChunk {
  WaveFormat record;
  std::vector<uint8_t> extra;
};
// Needs at least 16 bytes at b. A 16-byte chunk has no size field, so extraSize keeps WaveFormat's
// default and extra stays empty. Otherwise extra takes what follows byte 18 up to n, whatever
// extraSize says, so a test can compare the two: a 40-byte chunk gives 22 bytes.
DecodedChunk decode(const uint8_t* b, int32_t n) {
  DecodedChunk d;
  d.record.formatTag = formatLoadLe16(b);
  d.record.channels = formatLoadLe16(b + 2);
  d.record.samplesPerSec = formatLoadLe32(b + 4);
  d.record.avgBytesPerSec = formatLoadLe32(b + 8);
  d.record.blockAlign = formatLoadLe16(b + 12);
  d.record.bitsPerSample = formatLoadLe16(b + 14);
  if (n >= 18) {
    d.record.extraSize = formatLoadLe16(b + 16);
    d.extra.assign(b + 18, b + n);
  }
  return d;
}

class StreamLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The layout is compared with chooseLayout(want) and not want.layout, because a stream marked
// Plain may still be written as EXTENSIBLE. The byte rate counts whole containers: Pcm24 has
// 6-byte frames at 96000 Hz, so 576000.
TEST_P(StreamLayouts, EncodeThenDescribeGivesTheSameStream) {
  const StreamFormat& want = GetParam().stream;
  uint8_t bytes[kMaxFormatChunk];
  const int32_t n = encodeFormatChunk(want, chooseLayout(want), bytes);
  const DecodedChunk d = decode(bytes, n);
  // describeStream gets the extra bytes as a bare pointer, so extraSize is the one length it has.
  // A mismatch stops the test before that pointer is used.
  ASSERT_EQ(static_cast<size_t>(d.record.extraSize), d.extra.size());
  StreamFormat got;
  ASSERT_EQ(describeStream(d.record, d.extra.data(), kMaxRenderChannels, &got), 0);
  EXPECT_EQ(got.sample, want.sample);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.rate, want.rate);
  EXPECT_EQ(got.layout, chooseLayout(want));
  EXPECT_EQ(d.record.avgBytesPerSec, want.rate * want.frameBytes());
}

// 20 valid bits in a 24-bit container: the container sets the frame size, and the valid bits must
// survive the round trip separately.
const SampleFormat k20In24{SampleEncoding::Int, 24, 20};

// The names become part of the test names, so they must be unique and may hold neither spaces nor
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamLayouts,
    ::testing::Values(
        LayoutCase{"Pcm8Mono", streamOf(intSamples(8), 1, 8000, FormatLayout::Plain)},
        LayoutCase{"Pcm16Stereo", streamOf(intSamples(16), 2, 44100, FormatLayout::Plain)},
        LayoutCase{"Pcm16StereoExtensible", streamOf(intSamples(16), 2, 96000, FormatLayout::Extensible)},
        LayoutCase{"Pcm24", streamOf(intSamples(24), 2, 96000, FormatLayout::Plain)},
        LayoutCase{"Pcm20In24", streamOf(k20In24, 2, 48000, FormatLayout::Plain)},
        LayoutCase{"Pcm32", streamOf(intSamples(32), 1, 192000, FormatLayout::Plain)},
        LayoutCase{"Float32", streamOf(floatSamples(32), 2, 44100, FormatLayout::Plain)},
        LayoutCase{"Float64SixChannels", streamOf(floatSamples(64), 6, 48000, FormatLayout::Plain)},
        LayoutCase{"LowestRate", streamOf(intSamples(16), 1, kMinSampleRate, FormatLayout::Plain)},
        LayoutCase{"HighestRate", streamOf(intSamples(24), 2, kMaxSampleRate, FormatLayout::Plain)}),
    [](const auto& info) { return std::string(info.param.name); });

// Multi-byte fields are little-endian: 80 BB 00 00 is 48000, and 00 65 04 00 is 288000, that is
// 48000 frames of 6 bytes. The 22 counts the bytes after the size field: valid bits (24), channel
// mask (3) and a 16-byte sub-format GUID that begins with the PCM tag, 1.
TEST(FormatChunk, ExtensibleBytesAreTheKnownLayout) {
  // 24-bit stereo at 48 kHz as ffmpeg and SoX write it.
  const uint8_t want[40] = {0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0x65, 0x04, 0, 6, 0, 24, 0,
                            22,   0,    24, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0,
                            0,    0xAA, 0, 0x38, 0x9B, 0x71};
  uint8_t got[kMaxFormatChunk];
  // The stream itself says Plain; the layout argument decides what is written.
  ASSERT_EQ(encodeFormatChunk(streamOf(intSamples(24), 2, 48000, FormatLayout::Plain), FormatLayout::Extensible,
                              got),
            40);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 40), std::vector<uint8_t>(want, want + 40));
}

// PCM stops after the bits per sample at byte 16. Float adds a two-byte extra size of 0, which
// makes 18.
TEST(FormatChunk, PlainLayoutsAreSixteenAndEighteenBytes) {
  uint8_t b[kMaxFormatChunk];
  EXPECT_EQ(encodeFormatChunk(streamOf(intSamples(16), 2, 44100, FormatLayout::Plain), FormatLayout::Plain, b), 16);
  EXPECT_EQ(formatLoadLe16(b), WAVE_FORMAT_PCM);
  EXPECT_EQ(encodeFormatChunk(streamOf(floatSamples(32), 2, 44100, FormatLayout::Plain), FormatLayout::Plain, b),
            18);
  EXPECT_EQ(formatLoadLe16(b), WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_EQ(formatLoadLe16(b + 16), 0) << "float's extra size";
}

TEST(FormatChunk, ExtensibleIsChosenAsFfmpegAndSoxDo) {
  struct Case {
    StreamFormat s;
    FormatLayout want;
  };
  // In these rows a third channel or 24-bit integers lead to EXTENSIBLE, while a high rate or
  // 32-bit float does not. The last row shows that a stream which is already EXTENSIBLE stays so,
  // even where Plain could hold it.
  const Case cases[] = {
      {streamOf(intSamples(16), 2, 96000, FormatLayout::Plain), FormatLayout::Plain},
      {streamOf(intSamples(16), 3, 44100, FormatLayout::Plain), FormatLayout::Extensible},
      {streamOf(intSamples(24), 1, 44100, FormatLayout::Plain), FormatLayout::Extensible},
      {streamOf(floatSamples(32), 2, 44100, FormatLayout::Plain), FormatLayout::Plain},
      {streamOf(intSamples(8), 1, 8000, FormatLayout::Extensible), FormatLayout::Extensible},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseLayout(c.s), c.want) << c.s.channels << " ch, " << c.s.sample.bits;
}

TEST(DescribeStream, EachWrongFormatHasItsError) {
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
    uint32_t rate;
    int blockAlignDelta;
    uint16_t maxChannels;
    int want;
  };
  // The rows also fix which error comes first where two could apply. ADPCM's 4 bits are no valid
  // depth either, yet the encoding error is expected, so the tag has to be judged before the bits.
  const Case cases[] = {
      {"A-law", 6, 1, 8, 8000, 0, 2, FORMAT_ERR_ENCODING},
      {"ADPCM", 2, 1, 4, 8000, 0, 2, FORMAT_ERR_ENCODING},
      {"12-bit", 1, 1, 12, 44100, 0, 2, FORMAT_ERR_BITS},
      {"16-bit float", 3, 1, 16, 44100, 0, 2, FORMAT_ERR_BITS},
      {"no channels", 1, 0, 16, 44100, 0, 2, FORMAT_ERR_CHANNELS},
      {"three for the engine", 1, 3, 16, 44100, 0, 2, FORMAT_ERR_CHANNELS},
      {"rate below", 1, 1, 16, kMinSampleRate - 1, 0, 2, FORMAT_ERR_RATE},
      {"rate above", 1, 1, 16, kMaxSampleRate + 1, 0, 2, FORMAT_ERR_RATE},
      {"frame too long", 1, 2, 16, 44100, 2, 2, FORMAT_ERR_BLOCK_ALIGN},
      {"extensible without its bytes", WAVE_FORMAT_EXTENSIBLE, 2, 16, 44100, 0, 2, FORMAT_ERR_EXTENSIBLE},
  };
  for (const Case& c : cases) {
    WaveFormat f = makePcmFormat(c.rate, c.channels, c.bits);
    f.formatTag = c.tag;
    // Applied after makePcmFormat has filled in a matching frame size: 16-bit stereo has 4 bytes,
    // and the delta of 2 makes it 6.
    f.blockAlign = static_cast<uint16_t>(f.blockAlign + c.blockAlignDelta);
    StreamFormat out;
    // The extra bytes are null in every row, so the EXTENSIBLE row must be refused without reading
    // through the pointer.
    EXPECT_EQ(describeStream(f, nullptr, c.maxChannels, &out), c.want) << c.name;
    // Asks for the text of the expected code, not of the returned one, so each listed error is
    // shown to have a message even if the check above fails.
    EXPECT_FALSE(describeFormatError(c.want, f).empty());
  }
}

// The sound devices' rule: 8/16-bit PCM at any rate above 0 always (below
// describeStream's floor too), the deeper plain formats only when asked,
// EXTENSIBLE never.
TEST(DeviceStream, ClassicAlwaysDeeperWhenAskedExtensibleNever) {
  struct Case {
    const char* name;
    WaveFormat format;
    bool classic, taken, takenWhenEvery;
  };
  // Takes the format by value, so the caller's copy is untouched. A delta of -2 turns the 4-byte
  // block of 16-bit stereo into 2.
  const auto with = [](WaveFormat f, uint16_t tag, int blockAlignDelta = 0) {
    f.formatTag = tag;
    f.blockAlign = static_cast<uint16_t>(f.blockAlign + blockAlignDelta);
    return f;
  };
  // In each row taken equals classic: without the flag, a device takes the classic formats and no
  // others. The rate floor applies to the deeper formats alone, so 16-bit passes at 8 Hz while
  // 24-bit fails just below kMinSampleRate.
  const Case cases[] = {
      {"8-bit mono 8000", makePcmFormat(8000, 1, 8), true, true, true},
      {"16-bit stereo 44100", makePcmFormat(44100, 2, 16), true, true, true},
      {"16-bit at 8 Hz", makePcmFormat(8, 2, 16), true, true, true},
      {"rate 0", makePcmFormat(0, 2, 16), false, false, false},
      {"3 channels", makePcmFormat(44100, 3, 16), false, false, false},
      {"block of one sample for stereo", with(makePcmFormat(44100, 2, 16), WAVE_FORMAT_PCM, -2), false, false,
       false},
      {"24-bit", makePcmFormat(48000, 2, 24), false, false, true},
      {"24-bit at 999 Hz", makePcmFormat(kMinSampleRate - 1, 2, 24), false, false, false},
      {"32-bit float", with(makePcmFormat(48000, 2, 32), WAVE_FORMAT_IEEE_FLOAT), false, false, true},
      {"16-bit float", with(makePcmFormat(48000, 2, 16), WAVE_FORMAT_IEEE_FLOAT), false, false, false},
      {"EXTENSIBLE 24-bit", with(makePcmFormat(48000, 2, 24), WAVE_FORMAT_EXTENSIBLE), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isClassicDeviceFormat(c.format), c.classic);
    SampleFormat samples;
    EXPECT_EQ(deviceStreamSamples(c.format, false, &samples), c.taken);
    EXPECT_EQ(deviceStreamSamples(c.format, true, &samples), c.takenWhenEvery);
    // samples is examined only after an accepted call, since a refusal is not expected to fill it
    // in. It holds the result of the second call, the one with the flag set.
    if (c.takenWhenEvery) {
      EXPECT_EQ(samples.bits, c.format.bitsPerSample);
      EXPECT_EQ(samples.encoding == SampleEncoding::Float, c.format.formatTag == WAVE_FORMAT_IEEE_FLOAT);
    }
  }
}

TEST(DescribeStream, ExtensibleSubFormatAndValidBitsAreChecked) {
  uint8_t chunk[kMaxFormatChunk];
  encodeFormatChunk(streamOf(intSamples(24), 2, 48000, FormatLayout::Plain), FormatLayout::Extensible, chunk);
  // Offsets in extra are 18 lower than in the chunk: valid bits at 0, channel mask at 2,
  // sub-format GUID at 6. Each step below changes one field and puts back the one before, so that
  // each error has a single cause.
  DecodedChunk d = decode(chunk, kMaxFormatChunk);
  StreamFormat out;

  d.extra[6] = 2;  // the ADPCM sub-format
  EXPECT_EQ(describeStream(d.record, d.extra.data(), 2, &out), FORMAT_ERR_ENCODING);
  d.extra[6] = 1;
  // The byte before it reads PCM again, so a check of that byte alone would wrongly accept this
  // GUID.
  d.extra[7] = 0x10;  // another GUID altogether
  EXPECT_EQ(describeStream(d.record, d.extra.data(), 2, &out), FORMAT_ERR_ENCODING);
  d.extra[7] = 0;

  formatStoreLe16(d.extra.data(), 25);  // more valid bits than the container
  EXPECT_EQ(describeStream(d.record, d.extra.data(), 2, &out), FORMAT_ERR_VALID_BITS);
  formatStoreLe16(d.extra.data(), 0);  // 0 means all of them
  ASSERT_EQ(describeStream(d.record, d.extra.data(), 2, &out), 0);
  // A valid bit count of 0 is replaced by the container's size, and the mask of 3 is the front
  // left and right pair that the encoder wrote for stereo.
  EXPECT_EQ(out.sample.validBits, 24);
  EXPECT_EQ(out.channelMask, 3u);
}

// The RIFF and data sizes need more than 32 bits, so a lost or swapped half would show:
// 0x123456789 splits into 1 and 0x23456789. They also differ from each other, which exposes
// exchanged fields. The three 8-byte values end at byte 24, where the table's entry count must be
// 0.
TEST(Ds64, SizesRoundTripAboveFourGiB) {
  const Ds64 d{0x1'2345'6789ull, 0x1'2345'6700ull, 0x3089'ABCDull};
  uint8_t b[kDs64Size];
  encodeDs64(d, b);
  const Ds64 back = parseDs64(b);
  EXPECT_EQ(back.riffSize, d.riffSize);
  EXPECT_EQ(back.dataSize, d.dataSize);
  EXPECT_EQ(back.sampleCount, d.sampleCount);
  EXPECT_EQ(formatLoadLe32(b + 24), 0u) << "no table";
}

}  // namespace
}  // namespace quellix
