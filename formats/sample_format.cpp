/*
 * Turns a raw format record into a checked description of its samples, and formats and errors into
 * text. describeStream does the checking and gives a result code, which describeFormatError words
 * for the user together with the same record. deviceStreamSamples accepts the classic formats by
 * their own looser test and asks describeStream about the rest. Nothing is kept between calls; the
 * table of tag names is constant.
 */
#include "formats/sample_format.h"

#include "formats/byte_order.h"
#include "formats/wave_layout.h"

namespace quellix {

namespace {

// Tests the container size alone. It refuses 0, so valid bits that describeStream copies from the
// container are not 0 once this has passed.
bool bitsExist(const SampleFormat& s) {
  if (s.encoding == SampleEncoding::Float) return s.bits == 32 || s.bits == 64;
  return s.bits == 8 || s.bits == 16 || s.bits == 24 || s.bits == 32;
}

// The names of the format tags other tools write, for messages.
struct TagName {
  uint16_t tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {0x0002, "Microsoft ADPCM"},       {0x0006, "A-law"},
    {0x0007, "\u00b5-law"},             {0x0011, "IMA ADPCM"},
    {0x0022, "DSP TrueSpeech"},        {0x0031, "GSM 6.10"},
    {0x0040, "G.721 ADPCM"},           {0x0045, "G.726 ADPCM"},
    {0x0050, "MPEG audio"},            {0x0055, "MP3"},
    {0x0092, "AC-3"},                  {0x00FF, "AAC"},
    {0x0160, "Windows Media Audio 1"}, {0x0161, "Windows Media Audio 2"},
    {0x0162, "Windows Media Audio Pro"}, {0x0163, "Windows Media Audio Lossless"},
    {0x1610, "AAC"},                   {0x2000, "AC-3"},
    {0x2001, "DTS"},                   {0x674F, "Ogg Vorbis"},
    {0x704F, "Opus"},                  {0xF1AC, "FLAC"},
};

}  // namespace

std::string encodingName(uint16_t tag) {
  for (const TagName& t : kTagNames) {
    if (t.tag == tag) return t.name;
  }
  return "format tag " + std::to_string(tag);
}

SampleFormat intSamples(uint16_t bits) { return {SampleEncoding::Int, bits, bits}; }
SampleFormat floatSamples(uint16_t bits) { return {SampleEncoding::Float, bits, bits}; }

// Fills a local description first and copies it to `out` after the last check, so a failed call
// leaves `out` as it was. The checks run in a fixed order and the first failure is the one
// reported: a record with both a bad sample size and a bad rate gives FORMAT_ERR_BITS.
int describeStream(const WaveFormat& f, const uint8_t* extra, uint16_t maxChannels, StreamFormat* out) {
  StreamFormat s;
  s.channels = f.channels;
  s.rate = f.samplesPerSec;
  s.sample.bits = f.bitsPerSample;
  s.sample.validBits = f.bitsPerSample;
  switch (f.formatTag) {
    case WAVE_FORMAT_PCM: s.sample.encoding = SampleEncoding::Int; break;
    case WAVE_FORMAT_IEEE_FLOAT: s.sample.encoding = SampleEncoding::Float; break;
    case WAVE_FORMAT_EXTENSIBLE: {
      // parseExtensible reads 22 bytes without a check of its own, so this test has to come before
      // it.
      if (f.extraSize < kExtensibleExtraSize || extra == nullptr) return FORMAT_ERR_EXTENSIBLE;
      const ExtensibleFields x = parseExtensible(extra);
      if (x.subFormat == WAVE_FORMAT_PCM) {
        s.sample.encoding = SampleEncoding::Int;
      } else if (x.subFormat == WAVE_FORMAT_IEEE_FLOAT) {
        s.sample.encoding = SampleEncoding::Float;
      } else {
        return FORMAT_ERR_ENCODING;
      }
      // Writers that leave the valid bits at 0 mean "all of them".
      s.sample.validBits = x.validBits == 0 ? f.bitsPerSample : x.validBits;
      s.channelMask = x.channelMask;
      s.layout = FormatLayout::Extensible;
      break;
    }
    default: return FORMAT_ERR_ENCODING;
  }
  if (!bitsExist(s.sample)) return FORMAT_ERR_BITS;
  // Integers may leave low bits of the container unused, such as 24 valid in 32; float has to use
  // all of them.
  if (s.sample.validBits > s.sample.bits ||
      (s.sample.encoding == SampleEncoding::Float && s.sample.validBits != s.sample.bits)) {
    return FORMAT_ERR_VALID_BITS;
  }
  if (s.channels == 0 || s.channels > maxChannels) return FORMAT_ERR_CHANNELS;
  if (s.rate < kMinSampleRate || s.rate > kMaxSampleRate) return FORMAT_ERR_RATE;
  // frameBytes counts container bits: stereo with 24 valid bits in 32 needs a blockAlign of 2 * 4
  // = 8, not 6.
  if (f.blockAlign != s.frameBytes()) return FORMAT_ERR_BLOCK_ALIGN;
  *out = s;
  return 0;
}

bool isClassicFormat(const WaveFormat& f) {
  return f.formatTag == WAVE_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec > 0 &&
         f.samplesPerSec <= static_cast<uint32_t>(INT32_MAX);
}

bool isClassicDeviceFormat(const WaveFormat& f) {
  return isClassicFormat(f) && f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

bool deviceStreamSamples(const WaveFormat& f, bool everyFormat, SampleFormat* samples) {
  // Tested first because describeStream would refuse a classic format below kMinSampleRate, such
  // as 16-bit mono at 500 Hz.
  if (isClassicDeviceFormat(f)) {
    *samples = intSamples(f.bitsPerSample);
    return true;
  }
  StreamFormat s;
  // The order matters: EXTENSIBLE is ruled out before describeStream is called, so passing null
  // for the extra bytes is enough.
  if (!everyFormat || f.formatTag == WAVE_FORMAT_EXTENSIBLE || describeStream(f, nullptr, kEngineChannels, &s) != 0) {
    return false;
  }
  *samples = s.sample;
  return true;
}

std::string sampleFormatName(const SampleFormat& s) {
  std::string name = std::to_string(s.bits) + "-bit";
  if (s.encoding == SampleEncoding::Float) name += " float";
  // 24 valid bits in a container of 32 read "32-bit (24 valid)".
  if (s.validBits != s.bits) name += " (" + std::to_string(s.validBits) + " valid)";
  return name;
}

// `f` has to be the record that gave `result`, since the texts quote its fields.
std::string describeFormatError(int result, const WaveFormat& f) {
  const std::string bits = std::to_string(f.bitsPerSample) + "-bit";
  switch (result) {
    case 0: return "no error";
    case FORMAT_ERR_ENCODING:
      return "its encoding, " + encodingName(f.formatTag) + " (format tag " + std::to_string(f.formatTag) +
             "), is neither PCM nor float";
    case FORMAT_ERR_BITS: return bits + " samples of this encoding do not exist";
    case FORMAT_ERR_VALID_BITS: return "the valid bits do not fit the " + bits + " samples";
    case FORMAT_ERR_CHANNELS: return std::to_string(f.channels) + " channels cannot be processed";
    case FORMAT_ERR_RATE:
      return "the rate of " + std::to_string(f.samplesPerSec) + " Hz is outside " +
             std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz";
    case FORMAT_ERR_BLOCK_ALIGN:
      return "the block alignment of " + std::to_string(f.blockAlign) + " bytes is not one frame";
    case FORMAT_ERR_EXTENSIBLE: return "its extensible format chunk is cut short";
    default: return "format error " + std::to_string(result);
  }
}

// The record has no field for valid bits or a channel mask, so both are lost here: 24 valid bits
// in 32 come out as plain 32-bit PCM.
WaveFormat plainFormatRecord(const StreamFormat& s) {
  WaveFormat f = makePcmFormat(s.rate, s.channels, s.sample.bits);
  if (s.sample.encoding == SampleEncoding::Float) f.formatTag = WAVE_FORMAT_IEEE_FLOAT;
  return f;
}

}  // namespace quellix
