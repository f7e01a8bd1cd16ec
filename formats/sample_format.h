#pragma once
// What a stream's samples are: integer or float, container and valid bits,
// channels, rate, and the layout of the format chunk that described them.
// describeStream is the one check of a WaveFormat (with its extra bytes):
// every caller that needs to know whether a stream can be processed asks it.

#include <cstdint>
#include <string>

#include "engine/wave_format.h"

namespace quellix {

inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 768000;
inline constexpr uint16_t kEngineChannels = 2;      // what the program plays and processes
inline constexpr uint16_t kMaxRenderChannels = 64;  // what the render takes, channel by channel
inline constexpr uint16_t kExtensibleExtraSize = 22;

enum class SampleEncoding : uint8_t { Int, Float };

struct SampleFormat {
  SampleEncoding encoding = SampleEncoding::Int;
  uint16_t bits = 0;       // container bits: 8, 16, 24, 32 (int); 32, 64 (float)
  uint16_t validBits = 0;  // significant bits, <= bits; = bits for float
  int bytes() const { return bits / 8; }
  bool operator==(const SampleFormat&) const = default;
};

// Which format chunk described (or will describe) the stream.
enum class FormatLayout : uint8_t { Plain, Extensible };

struct StreamFormat {
  SampleFormat sample;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t channelMask = 0;  // speaker positions of an EXTENSIBLE chunk; 0 = none given
  FormatLayout layout = FormatLayout::Plain;
  int frameBytes() const { return channels * sample.bytes(); }
};

// Results of describeStream; 0 is success.
inline constexpr int FORMAT_ERR_ENCODING = 0xF001;     // a tag or sub-format that is not PCM or float
inline constexpr int FORMAT_ERR_BITS = 0xF002;         // a sample size the encoding does not have
inline constexpr int FORMAT_ERR_VALID_BITS = 0xF003;   // valid bits 0 or above the container
inline constexpr int FORMAT_ERR_CHANNELS = 0xF004;     // no channels or more than allowed
inline constexpr int FORMAT_ERR_RATE = 0xF005;         // outside kMinSampleRate..kMaxSampleRate
inline constexpr int FORMAT_ERR_BLOCK_ALIGN = 0xF006;  // block alignment is not one frame
inline constexpr int FORMAT_ERR_EXTENSIBLE = 0xF007;   // EXTENSIBLE with fewer than 22 extra bytes

// Describes `f`, whose extraSize bytes of format data are at `extra` (may be
// null when extraSize is 0), accepting at most `maxChannels` channels.
int describeStream(const WaveFormat& f, const uint8_t* extra, uint16_t maxChannels, StreamFormat* out);

// What is wrong, for messages: "24-bit float is not a sample format".
std::string describeFormatError(int result, const WaveFormat& f);

// The name of a format tag ("A-law", "MP3"), or "format tag N".
std::string encodingName(uint16_t tag);

// A short name of the sample format: "16-bit", "24-bit", "32-bit float".
std::string sampleFormatName(const SampleFormat& s);

// The plain format record of a stream (tag 1 or 3); derived fields filled in.
WaveFormat plainFormatRecord(const StreamFormat& s);

// The classic formats of the engine's SetFormat: PCM (tag 1) of 8 or 16
// bits, 1 or 2 channels, a rate above 0 that an int32 holds (no floor of
// kMinSampleRate: the engine and the devices have always taken these at any
// rate). The record's other fields are not looked at.
bool isClassicFormat(const WaveFormat& f);

// The classic formats of the sound devices: a classic format whose
// blockAlign is one frame.
bool isClassicDeviceFormat(const WaveFormat& f);

// What a sound device's stream carries, for the device back ends: a classic
// device format, or with `everyFormat` a plain record (tag 1 or 3, never
// EXTENSIBLE, which devices are not handed) that describeStream takes for
// kEngineChannels. Fills `samples` and returns true, or false for anything
// else. A back end adds its own limits (a highest rate) on top.
bool deviceStreamSamples(const WaveFormat& f, bool everyFormat, SampleFormat* samples);

// Integer PCM of `bits` with all bits valid, or float of 32/64 bits.
SampleFormat intSamples(uint16_t bits);
SampleFormat floatSamples(uint16_t bits);

}  // namespace quellix
